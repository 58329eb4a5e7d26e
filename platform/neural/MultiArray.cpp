/*
 * Maps run-time element types to C++ types, converts between half and single precision, and reads,
 * fills, views and copies strided buffers. Arrays enter by two routes: the allocating constructor,
 * which builds dense strides itself, and wrap(), whose caller-given layout must pass
 * checkLayout(). That one check lets later offset arithmetic on shape and strides go without
 * overflow tests. Element access turns a position or coordinates into an element offset, scales it
 * to bytes and converts through double. Handles share one owner pointer, so views and copies of a
 * handle keep the buffer alive.
 */
#include "platform/neural/MultiArray.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace platform {

namespace {

// Serves as both the start alignment and the size granule of allocations, because
// std::aligned_alloc expects a size that is a multiple of the alignment.
constexpr std::size_t kAlignment = 64;

std::string indexText(std::int64_t index) {
    return std::to_string(index);
}

// Turns a run-time type into a compile-time one by calling `visit` with a zero of the matching C++
// type, so callers use only the argument's type. The return type is deduced once for all cases, so
// `visit` must return the same type for each tag. Half floats arrive as std::uint16_t, which
// therefore cannot stand for a plain integer element.
template <class Visit>
decltype(auto) withElementType(ArrayDataType type, Visit&& visit) {
    switch (type) {
        case ArrayDataType::float16:
            return visit(std::uint16_t{});
        case ArrayDataType::float32:
            return visit(float{});
        case ArrayDataType::float64:
            return visit(double{});
        case ArrayDataType::int32:
            return visit(std::int32_t{});
        case ArrayDataType::int64:
            return visit(std::int64_t{});
    }
    throw std::invalid_argument("unknown array data type");
}

double readElement(const std::byte* at, ArrayDataType type) {
    // The explicit double return is needed: the half branch yields float and the others double,
    // and the deduced return type of the dispatcher would conflict.
    return withElementType(type, [at](auto tag) -> double {
        decltype(tag) v;
        // Copying bytes avoids any demand on the alignment of `at`, which may lie anywhere in
        // wrapped memory. An int64 beyond 2^53 can lose low digits on its way to double.
        std::memcpy(&v, at, sizeof v);
        if constexpr (std::is_same_v<decltype(tag), std::uint16_t>) return halfToFloat(v);
        else return static_cast<double>(v);
    });
}

// Integer types truncate toward zero, so 2.9 is stored as 2 and -2.9 as -2. A half value is
// rounded twice, first to float and then to half.
void writeElement(std::byte* at, ArrayDataType type, double value) {
    withElementType(type, [at, value](auto tag) {
        using T = decltype(tag);
        T v;
        if constexpr (std::is_same_v<T, std::uint16_t>) v = floatToHalf(static_cast<float>(value));
        else v = static_cast<T>(value);
        std::memcpy(at, &v, sizeof v);
    });
}

}  // namespace

std::size_t elementSize(ArrayDataType type) {
    return withElementType(type, [](auto tag) { return sizeof(tag); });
}

std::string_view dataTypeName(ArrayDataType type) {
    switch (type) {
        case ArrayDataType::float16:
            return "float16";
        case ArrayDataType::float32:
            return "float32";
        case ArrayDataType::float64:
            return "float64";
        case ArrayDataType::int32:
            return "int32";
        case ArrayDataType::int64:
            return "int64";
    }
    // Reached only by a value outside the enumeration. Unlike the dispatcher above this does not
    // throw, so an error text can still be built.
    return "unknown";
}

// Rebuilds the number from its sign, exponent and mantissa fields, moving the exponent bias from
// 127 to 15. For 1.0f the exponent field is 127, so the unbiased value is 0 and the result is 15
// << 10, or 0x3C00.
std::uint16_t floatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFF) {  // infinity or NaN (keep NaN quiet and non-zero)
        // Setting bit 0x200 matters when the NaN's payload sits only in the 13 dropped bits:
        // without it the mantissa would become zero and the NaN would read as infinity.
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    }
    const int unbiased = static_cast<int>(exponent) - 127;
    if (unbiased > 15) return static_cast<std::uint16_t>(sign | 0x7C00u);  // overflow to infinity
    if (unbiased >= -14) {
        // Normal half: round the 23-bit mantissa to 10 bits, nearest even; a carry may bump the exponent.
        std::uint32_t half = (static_cast<std::uint32_t>(unbiased + 15) << 10) | (mantissa >> 13);
        const std::uint32_t rest = mantissa & 0x1FFFu;
        // The carry is meant to run into the exponent. For 65520 the truncated half is 0x7BFF and
        // the rest exactly 0x1000; the half is odd, so it becomes 0x7C00, which is infinity.
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    // The bound is -25 and not -24 because values between 2^-25 and 2^-24 still round up to the
    // smallest subnormal. Exactly 2^-25 is a tie and goes to the even neighbour, zero.
    if (unbiased < -25) return static_cast<std::uint16_t>(sign);  // underflow to signed zero
    // Subnormal half: shift the full mantissa (with its implicit bit) into place, nearest even.
    mantissa |= 0x800000u;
    const int shift = -unbiased - 14 + 13;  // 14..24
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    // Rounding up from 0x3FF gives 0x400, which is already the correct encoding of the smallest
    // normal half, so no special case is needed.
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // Adding 112 changes the bias from 15 to 127: 0x3C00 has exponent 15, which becomes 127,
        // the float 1.0. Every half fits a float exactly, so this direction never rounds.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {  // subnormal: normalise
        // Shifts until the leading one reaches bit 10, where it becomes the implicit bit and is
        // masked off. For mantissa 1 this takes ten shifts and leaves e at 9, giving exponent 103,
        // that is 2^-24.
        int e = -1;
        do {
            ++e;
            mantissa <<= 1;
        } while ((mantissa & 0x400u) == 0);
        bits = sign | (static_cast<std::uint32_t>(112 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

namespace {
#if defined(__x86_64__)
// The target attribute allows these instructions even when the rest of the program is built for a
// baseline processor, so this may be called only after hasF16C() returned true. Blocks of eight
// use unaligned loads and stores, and the scalar version finishes the tail: 19 values are two
// blocks and three single steps.
__attribute__((target("avx,f16c"))) void floatToHalfF16C(const float* from, std::uint16_t* to, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i half = _mm256_cvtps_ph(_mm256_loadu_ps(from + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), half);
    }
    for (; i < count; ++i) to[i] = floatToHalf(from[i]);
}

// Has the same precondition and block structure as its counterpart above. The `i + 8 <= count`
// test keeps a full-width load from reading past the last value.
__attribute__((target("avx,f16c"))) void halfToFloatF16C(const std::uint16_t* from, float* to, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm256_storeu_ps(to + i, _mm256_cvtph_ps(half));
    }
    for (; i < count; ++i) to[i] = halfToFloat(from[i]);
}

bool hasF16C() {
    // The F16C bit is read from CPUID leaf 1: clang 14 knows no "f16c" for __builtin_cpu_supports.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // AVX is tested as well because the block loops use 256-bit registers. The static makes
        // this query run once, with thread-safe initialisation.
        return __builtin_cpu_supports("avx") && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
    }();
    return has;
}
#endif
}  // namespace

void floatToHalf(const float* from, std::uint16_t* to, std::size_t count) {
#if defined(__x86_64__)
    if (hasF16C()) return floatToHalfF16C(from, to, count);
#endif
    for (std::size_t i = 0; i < count; ++i) to[i] = floatToHalf(from[i]);
}

void halfToFloat(const std::uint16_t* from, float* to, std::size_t count) {
#if defined(__x86_64__)
    if (hasF16C()) return halfToFloatF16C(from, to, count);
#endif
    for (std::size_t i = 0; i < count; ++i) to[i] = halfToFloat(from[i]);
}

std::string describeShape(std::span<const std::int64_t> shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += shape[i] < 0 ? std::string("?") : std::to_string(shape[i]);
    }
    return text + "]";
}

namespace detail {

// Multiplies with an overflow test, since a wrapped product could pass later size checks. `shape`
// serves only the error text, and some callers pass strides there.
std::int64_t checkedProduct(std::int64_t a, std::int64_t b, std::span<const std::int64_t> shape) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        throw std::invalid_argument("shape " + describeShape(shape) + " is too large");
    return product;
}

void throwElementTypeMismatch(ArrayDataType actual, ArrayDataType requested) {
    throw std::invalid_argument("MultiArray holds " + std::string(dataTypeName(actual)) + " elements, not " +
                                std::string(dataTypeName(requested)));
}

std::int64_t checkedCount(std::span<const std::int64_t> shape) {
    // Starting at 1 makes a rank-zero shape hold one element. A zero dimension makes the count 0,
    // but the loop goes on, so a negative dimension after it is still refused.
    std::int64_t count = 1;
    for (std::int64_t d : shape) {
        if (d < 0) throw std::invalid_argument("negative dimension in shape " + describeShape(shape));
        count = checkedProduct(count, d, shape);
    }
    return count;
}

}  // namespace detail

MultiArray::MultiArray() = default;

MultiArray::MultiArray(Shape shape, ArrayDataType type)
    : shape_(std::move(shape)), type_(type), count_(detail::checkedCount(shape_)) {
    strides_ = denseStrides(shape_);
    // The byte size and its rounding up to the alignment must not wrap into a small allocation.
    const std::int64_t bytes = detail::checkedProduct(count_, static_cast<std::int64_t>(elementSize(type_)), shape_);
    if (bytes > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(kAlignment)) {
        throw std::invalid_argument("shape " + describeShape(shape_) + " is too large");
    }
    byteLength_ = static_cast<std::size_t>(bytes);
    // Rounds up to whole 64-byte units: 21 floats take 84 bytes and get 128. The minimum of one
    // unit gives an empty array a real, non-null buffer too.
    const std::size_t allocation =
        std::max<std::size_t>(kAlignment, (byteLength_ + kAlignment - 1) / kAlignment * kAlignment);
    void* memory = std::aligned_alloc(kAlignment, allocation);
    if (!memory) throw std::bad_alloc();
    std::memset(memory, 0, allocation);
    // From here the handle owns the memory. If the shared_ptr constructor itself fails, it calls
    // std::free on the pointer, so nothing leaks.
    owner_ = std::shared_ptr<void>(memory, std::free);
    data_ = static_cast<std::byte*>(memory);
}

MultiArray MultiArray::wrap(void* data, std::size_t byteLength, Shape shape, ArrayDataType type, Shape strides,
                            std::shared_ptr<const void> owner) {
    MultiArray array;
    // Must come before the move on the next line, which leaves `shape` without its dimensions.
    array.count_ = detail::checkedCount(shape);
    array.shape_ = std::move(shape);
    array.strides_ = std::move(strides);
    array.type_ = type;
    array.data_ = static_cast<std::byte*>(data);
    array.byteLength_ = byteLength;
    // Without an owner, a deleter that does nothing leaves the memory to the caller. The pointer
    // still holds the address, so sharesBufferWith() works for such arrays and their views.
    array.owner_ = owner ? std::move(owner) : std::shared_ptr<const void>(data, [](const void*) {});
    array.checkLayout();
    return array;
}

// Refuses layouts that would leave the buffer, with every field already set. For shape [2, 3] and
// strides [4, 1] the last element is at 1*4 + 2*1 = 6, so 7 elements are needed and not 8: padding
// after the final row need not exist. Zero strides are accepted and make positions share an
// element.
void MultiArray::checkLayout() const {
    if (strides_.size() != shape_.size()) {
        throw std::invalid_argument("strides " + describeShape(strides_) + " do not fit shape " +
                                    describeShape(shape_));
    }
    for (std::int64_t s : strides_) {
        if (s < 0) throw std::invalid_argument("negative stride in " + describeShape(strides_));
    }
    if (count_ > 0 && !data_) throw std::invalid_argument("array of shape " + describeShape(shape_) + " has no buffer");
    // The last element the layout reaches, computed so that huge strides cannot wrap to a small reach.
    std::int64_t last = 0;
    if (count_ > 0) {
        for (std::size_t k = 0; k < shape_.size(); ++k) {
            std::int64_t step = detail::checkedProduct(shape_[k] - 1, strides_[k], strides_);
            if (__builtin_add_overflow(last, step, &last)) {
                throw std::invalid_argument("strides " + describeShape(strides_) + " reach too far");
            }
        }
    }
    // The reach is a zero-based offset and gets 1 added below, which would overflow at this value.
    if (last == std::numeric_limits<std::int64_t>::max()) {
        throw std::invalid_argument("strides " + describeShape(strides_) + " reach too far");
    }
    const auto needed = static_cast<std::size_t>(
        count_ > 0 ? detail::checkedProduct(last + 1, static_cast<std::int64_t>(elementSize(type_)), strides_) : 0);
    if (needed > byteLength_) {
        throw std::invalid_argument("shape " + describeShape(shape_) + " with strides " + describeShape(strides_) +
                                    " needs " + std::to_string(needed) + " bytes; the buffer has " +
                                    std::to_string(byteLength_));
    }
}

// Works from the innermost dimension outwards, so [2, 3, 4] gives [12, 4, 1]. A zero dimension
// counts as 1 here, which keeps the outer strides from collapsing to zero.
MultiArray::Shape MultiArray::denseStrides(std::span<const std::int64_t> shape) {
    Shape strides(shape.size(), 1);
    for (std::size_t k = shape.size(); k-- > 1;)
        strides[k - 1] = detail::checkedProduct(strides[k], std::max<std::int64_t>(shape[k], 1), shape);
    return strides;
}

std::int64_t MultiArray::extent() const {
    if (count_ == 0) return 0;
    std::int64_t last = 0;
    for (std::size_t k = 0; k < shape_.size(); ++k) last += (shape_[k] - 1) * strides_[k];
    return last + 1;
}

bool MultiArray::isDense() const {
    std::int64_t expected = 1;
    for (std::size_t k = shape_.size(); k-- > 0;) {
        // The stride of a dimension of size 1 is never stepped over, so it may hold any value:
        // shape [1, 5] with strides [99, 1] is dense.
        if (shape_[k] != 1 && strides_[k] != expected) return false;
        expected *= shape_[k];
    }
    return true;
}

std::int64_t MultiArray::offsetOf(std::int64_t index) const {
    if (index < 0 || index >= count_) {
        throw std::out_of_range("index " + indexText(index) + " is outside an array of " + indexText(count_) +
                                " elements");
    }
    std::int64_t offset = 0;
    // Peels off coordinates from the innermost dimension outwards. With shape [2, 3] and strides
    // [4, 1], index 4 gives 4 % 3 = 1, then 1 % 2 = 1, so the offset is 1*1 + 1*4 = 5. The range
    // check above also rules out division by a zero dimension, as an empty array accepts no index.
    for (std::size_t k = shape_.size(); k-- > 0;) {
        offset += (index % shape_[k]) * strides_[k];
        index /= shape_[k];
    }
    return offset;
}

double MultiArray::value(std::int64_t index) const {
    return readElement(data_ + offsetOf(index) * static_cast<std::int64_t>(elementSize(type_)), type_);
}

void MultiArray::setValue(std::int64_t index, double value) const {
    writeElement(data_ + offsetOf(index) * static_cast<std::int64_t>(elementSize(type_)), type_, value);
}

namespace {
// Checks each coordinate against its own dimension, not just the final offset: in a padded layout
// a bad coordinate could land in the padding or in another row.
std::int64_t coordinateOffset(const MultiArray& a, std::span<const std::int64_t> coordinates) {
    if (coordinates.size() != a.rank()) {
        throw std::out_of_range(std::to_string(coordinates.size()) + " coordinates for an array of rank " +
                                std::to_string(a.rank()));
    }
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < coordinates.size(); ++k) {
        if (coordinates[k] < 0 || coordinates[k] >= a.shape()[k]) {
            throw std::out_of_range("coordinates " + describeShape(coordinates) + " are outside shape " +
                                    describeShape(a.shape()));
        }
        offset += coordinates[k] * a.strides()[k];
    }
    return offset;
}
}  // namespace

double MultiArray::value(std::span<const std::int64_t> coordinates) const {
    return readElement(data_ + coordinateOffset(*this, coordinates) * static_cast<std::int64_t>(elementSize(type_)),
                       type_);
}

void MultiArray::setValue(std::span<const std::int64_t> coordinates, double value) const {
    writeElement(data_ + coordinateOffset(*this, coordinates) * static_cast<std::int64_t>(elementSize(type_)), type_,
                 value);
}

void MultiArray::fill(double value) const {
    if (count_ == 0) return;
    const std::size_t size = elementSize(type_);
    // Eight bytes hold the widest element type. The value is converted once, then its bytes are
    // repeated.
    std::byte pattern[8];
    writeElement(pattern, type_, value);
    if (isDense()) {
        for (std::int64_t i = 0; i < count_; ++i) std::memcpy(data_ + i * size, pattern, size);
        return;
    }
    // Goes through offsetOf() so that bytes in the gaps of a padded layout stay untouched.
    for (std::int64_t i = 0; i < count_; ++i) std::memcpy(data_ + offsetOf(i) * size, pattern, size);
}

MultiArray MultiArray::clone() const {
    MultiArray copy(shape_, type_);
    // The class name is required because the local variable `copy` hides the static method. The
    // target is dense whatever the source layout, so padding is dropped.
    MultiArray::copy(*this, copy);
    return copy;
}

MultiArray MultiArray::view(std::int64_t offset, Shape shape) const {
    if (!isDense()) throw std::invalid_argument("a view needs a dense source array");
    const std::int64_t needed = detail::checkedCount(shape);
    // Comparing with `count_ - offset` avoids a sum that could overflow. An offset equal to count_
    // is allowed and suits only an empty view.
    if (offset < 0 || offset > count_ || needed > count_ - offset) {
        throw std::out_of_range("a view of shape " + describeShape(shape) + " at element " + indexText(offset) +
                                " reaches past an array of " + indexText(count_) + " elements");
    }
    const std::size_t size = elementSize(type_);
    Shape strides = denseStrides(shape);
    // The view's byte length covers just its own elements, and passing owner_ keeps the buffer
    // alive after the source handle is gone.
    MultiArray v = wrap(data_ + offset * static_cast<std::int64_t>(size), static_cast<std::size_t>(needed) * size,
                        std::move(shape), type_, std::move(strides), owner_);
    return v;
}

// Picks the cheapest route the layouts allow: one block when both are dense or have equal strides,
// whole rows when the innermost strides are 1, and single elements otherwise.
void MultiArray::copy(const MultiArray& from, const MultiArray& to) {
    if (from.shape_ != to.shape_ || from.type_ != to.type_) {
        throw std::invalid_argument("cannot copy a " + std::string(dataTypeName(from.type_)) + " array of shape " +
                                    describeShape(from.shape_) + " into a " + std::string(dataTypeName(to.type_)) +
                                    " array of shape " + describeShape(to.shape_));
    }
    if (from.count_ == 0) return;
    const auto size = static_cast<std::int64_t>(elementSize(from.type_));
    if (from.isDense() && to.isDense()) {
        std::memmove(to.data_, from.data_, static_cast<std::size_t>(from.count_ * size));
        return;
    }
    if (from.strides_ == to.strides_) {  // one layout: padding travels along in a single block
        // The block spans the extent and not the count, so whatever lies in the destination's gaps
        // is overwritten as well.
        std::memmove(to.data_, from.data_, static_cast<std::size_t>(from.extent() * size));
        return;
    }
    const std::size_t rank = from.shape_.size();
    const std::int64_t rowLength = rank ? from.shape_[rank - 1] : 1;
    const std::int64_t fromStep = rank ? from.strides_[rank - 1] : 1;
    const std::int64_t toStep = rank ? to.strides_[rank - 1] : 1;
    const auto rowBytes = static_cast<std::size_t>(rowLength * size);
    // Compares the full byte ranges, so interleaved layouts count as overlapping even when they
    // share no element. std::memcpy is used only when this is false.
    const bool overlapping = from.data_ < to.data_ + to.extent() * size && to.data_ < from.data_ + from.extent() * size;
    if (fromStep == 1 && toStep == 1 && !overlapping) {
        forEachRow(from.shape_, from.strides_, to.strides_, [&](std::int64_t source, std::int64_t destination) {
            std::memcpy(to.data_ + destination * size, from.data_ + source * size, rowBytes);
        });
        return;
    }
    forEachRow(from.shape_, from.strides_, to.strides_, [&](std::int64_t source, std::int64_t destination) {
        if (fromStep == 1 && toStep == 1) {
            std::memmove(to.data_ + destination * size, from.data_ + source * size, rowBytes);
            return;
        }
        for (std::int64_t i = 0; i < rowLength; ++i) {
            // Steps each side by its own stride: with steps 2 and 1, element 3 of a row is read 6
            // places in and written 3 places in.
            std::memmove(to.data_ + (destination + i * toStep) * size, from.data_ + (source + i * fromStep) * size,
                         static_cast<std::size_t>(size));
        }
    });
}

}  // namespace platform
