#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Element types of the arrays that meet a model.
enum class ArrayDataType { float16, float32, float64, int32, int64 };

std::size_t elementSize(ArrayDataType type);
std::string_view dataTypeName(ArrayDataType type);  // "float32", ...

// IEEE 754 binary16 <-> binary32, rounding to nearest even; NaN and infinities survive.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t half);
// The same over whole runs of values (the processor's conversion instructions where it has them);
// `count` elements are read from `from` and written to `to`.
void floatToHalf(const float* from, std::uint16_t* to, std::size_t count);
void halfToFloat(const std::uint16_t* from, float* to, std::size_t count);

// "[1, 80, ?]": how shapes appear in error texts and logs (negative dimensions print as "?").
std::string describeShape(std::span<const std::int64_t> shape);

// A multi-dimensional array: shape, per-dimension strides in elements, element type and a buffer.
//
// MultiArray is a handle: copies share the buffer, as the runtime's arrays are shared objects
// (use clone() for an independent copy). The buffer lives as long as any handle or view on it.
// Arrays made here are dense (row-major, no padding) and 64-byte aligned, so handing them to a
// model costs no copy; wrap() admits other layouts, such as padded rows.
//
// Every element access is checked: an index outside the shape throws std::out_of_range, never
// reads past the buffer.
class MultiArray {
public:
    using Shape = std::vector<std::int64_t>;

    // An array with no elements (shape [0]) and no buffer.
    MultiArray();
    // A dense, zero-filled array that owns its buffer. Negative dimensions throw std::invalid_argument.
    MultiArray(Shape shape, ArrayDataType type);

    // A dense array over the given values, which it takes over without copying.
    // T is float, double, std::int32_t or std::int64_t; the count must equal the shape's.
    template <class T>
    static MultiArray of(Shape shape, std::vector<T> values);

    // An array on memory owned elsewhere. `byteLength` is how much of `data` may be touched: a
    // layout that reaches past it throws std::invalid_argument. `owner` keeps the memory alive for
    // as long as the array (and its views) live; without one the caller guarantees the lifetime.
    static MultiArray wrap(void* data, std::size_t byteLength, Shape shape, ArrayDataType type, Shape strides,
                           std::shared_ptr<const void> owner = nullptr);

    // Row-major strides of a dense array of this shape.
    static Shape denseStrides(std::span<const std::int64_t> shape);

    const Shape& shape() const { return shape_; }
    const Shape& strides() const { return strides_; }
    ArrayDataType dataType() const { return type_; }
    std::size_t rank() const { return shape_.size(); }
    std::int64_t count() const { return count_; }
    // Elements between the first and the last one the layout reaches, inclusive (0 when empty).
    std::int64_t extent() const;
    std::size_t byteLength() const { return byteLength_; }
    // True when the elements are packed row-major with no gaps: the layout a model reads directly.
    bool isDense() const;

    // The buffer (handle semantics: a const handle still refers to a writable buffer).
    void* data() const { return data_; }
    // The buffer as T*; throws std::invalid_argument when T is not the element type
    // (float16 elements are std::uint16_t).
    template <class T>
    T* dataPointer() const;
    // Whether both handles use the same memory (a copy of the handle or a view).
    bool sharesBufferWith(const MultiArray& other) const { return owner_ && owner_ == other.owner_; }
    // What keeps the buffer alive: hand it to wrap() to make another view that shares it.
    const std::shared_ptr<const void>& storageOwner() const { return owner_; }

    // Element by row-major position, converted through double as the runtime's number subscript.
    double value(std::int64_t index) const;
    void setValue(std::int64_t index, double value) const;
    // Element by coordinates, one per dimension.
    double value(std::span<const std::int64_t> coordinates) const;
    void setValue(std::span<const std::int64_t> coordinates, double value) const;
    // Element offset (in elements, from data()) of a row-major position.
    std::int64_t offsetOf(std::int64_t index) const;

    void fill(double value) const;
    // An independent dense array with the same shape, type and contents.
    MultiArray clone() const;
    // A view on the elements [offset, offset + count(shape)) of a dense array, in the given shape,
    // sharing its buffer. Throws std::out_of_range when the range leaves the array, and
    // std::invalid_argument when this array is not dense.
    MultiArray view(std::int64_t offset, Shape shape) const;

    // Copies all elements of `from` into `to`, respecting both layouts (row by row when both have
    // unit innermost stride). Shapes and types must match: std::invalid_argument otherwise.
    static void copy(const MultiArray& from, const MultiArray& to);

    // Calls visit(offsetA, offsetB) with the element offset of each row (the innermost dimension)
    // in two layouts of one shape, rows in row-major order. An empty shape is one row of one element.
    template <class Visit>
    static void forEachRow(std::span<const std::int64_t> shape, std::span<const std::int64_t> stridesA,
                           std::span<const std::int64_t> stridesB, Visit&& visit);

private:
    void checkLayout() const;

    Shape shape_{0};
    Shape strides_{1};
    ArrayDataType type_ = ArrayDataType::float32;
    std::int64_t count_ = 0;
    std::byte* data_ = nullptr;
    std::size_t byteLength_ = 0;
    std::shared_ptr<const void> owner_;
};

namespace detail {
template <class T>
constexpr ArrayDataType arrayDataTypeOf();
template <>
constexpr ArrayDataType arrayDataTypeOf<float>() {
    return ArrayDataType::float32;
}
template <>
constexpr ArrayDataType arrayDataTypeOf<double>() {
    return ArrayDataType::float64;
}
template <>
constexpr ArrayDataType arrayDataTypeOf<std::int32_t>() {
    return ArrayDataType::int32;
}
template <>
constexpr ArrayDataType arrayDataTypeOf<std::int64_t>() {
    return ArrayDataType::int64;
}
template <>
constexpr ArrayDataType arrayDataTypeOf<std::uint16_t>() {
    return ArrayDataType::float16;
}
void throwElementTypeMismatch(ArrayDataType actual, ArrayDataType requested);
std::int64_t checkedCount(std::span<const std::int64_t> shape);
}  // namespace detail

template <class T>
MultiArray MultiArray::of(Shape shape, std::vector<T> values) {
    constexpr ArrayDataType type = detail::arrayDataTypeOf<T>();
    if (detail::checkedCount(shape) != static_cast<std::int64_t>(values.size())) {
        throw std::invalid_argument("MultiArray::of: " + std::to_string(values.size()) + " values do not fill shape " +
                                    describeShape(shape));
    }
    auto storage = std::make_shared<std::vector<T>>(std::move(values));
    void* data = storage->data();
    const std::size_t bytes = storage->size() * sizeof(T);
    Shape strides = denseStrides(shape);
    return wrap(data, bytes, std::move(shape), type, std::move(strides), std::move(storage));
}

template <class Visit>
void MultiArray::forEachRow(std::span<const std::int64_t> shape, std::span<const std::int64_t> stridesA,
                            std::span<const std::int64_t> stridesB, Visit&& visit) {
    for (std::int64_t d : shape) {
        if (d == 0) return;
    }
    if (shape.size() <= 1) {
        visit(std::int64_t{0}, std::int64_t{0});
        return;
    }
    const std::size_t outer = shape.size() - 1;
    std::vector<std::int64_t> index(outer, 0);
    std::int64_t a = 0;
    std::int64_t b = 0;
    while (true) {
        visit(a, b);
        // Odometer over the outer dimensions, last one fastest.
        std::size_t k = outer;
        while (k > 0) {
            --k;
            if (++index[k] < shape[k]) {
                a += stridesA[k];
                b += stridesB[k];
                break;
            }
            a -= (shape[k] - 1) * stridesA[k];
            b -= (shape[k] - 1) * stridesB[k];
            index[k] = 0;
            if (k == 0) return;
        }
    }
}

template <class T>
T* MultiArray::dataPointer() const {
    constexpr ArrayDataType requested = detail::arrayDataTypeOf<T>();
    if (requested != type_) detail::throwElementTypeMismatch(type_, requested);
    return reinterpret_cast<T*>(data_);
}

}  // namespace platform
