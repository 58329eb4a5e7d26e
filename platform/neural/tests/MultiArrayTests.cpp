/*
 * Fixes the behaviour of the half-float conversions and of MultiArray's layouts, sharing and
 * bounds. The scalar conversions are checked first, against known bit patterns and over every
 * half, and then serve as the reference for the bulk ones at the end. The array tests build dense,
 * wrapped or viewed arrays and compare access by logical index with the raw storage behind it. Bad
 * shapes, strides, types and sizes must throw rather than touch memory.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "platform/neural/MultiArray.h"

namespace {

using platform::ArrayDataType;
using platform::MultiArray;

// Compares bit patterns, so the sign of zero counts. Halves near 1 lie 2^-10 apart: 1 + 2^-11 is
// midway between 0x3C00 and 0x3C01 and goes to the even 0x3C00. 65520 is midway between 65504 and
// 65536, and the even choice no longer fits, hence infinity.
TEST(Float16, ConvertsWithRoundingToNearestEven) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.1f, 0x2E66},
        {65504.0f, 0x7BFF},  // largest finite half
        {65520.0f, 0x7C00},  // rounds past it: infinity
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {1.0f + 0x1p-11f, 0x3C00},      // exactly halfway: to the even neighbour below
        {1.0f + 3 * 0x1p-11f, 0x3C02},  // halfway above an odd mantissa: up
        {0x1p-24f, 0x0001},             // smallest subnormal
        {0x1p-25f, 0x0000},             // half of it: tie to even zero
        {0x1.8p-25f, 0x0001},           // just above half: up
        {0x1p-14f - 0x1p-25f, 0x0400},  // rounds up into the smallest normal
        {1e-10f, 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::floatToHalf(c.value), c.half) << c.value;
    }
    // A NaN equals nothing, itself included, so it is tested by kind and its bits are left open.
    EXPECT_TRUE(std::isnan(platform::halfToFloat(platform::floatToHalf(std::nanf("")))));
}

TEST(Float16, EveryHalfSurvivesARoundTrip) {
    // The counter is wider than a half because a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const auto half = static_cast<std::uint16_t>(bits);
        const float widened = platform::halfToFloat(half);
        if (std::isnan(widened)) {
            // A NaN need not keep its payload; it is enough that only a half with all exponent
            // bits set widens to one.
            EXPECT_EQ(half & 0x7C00, 0x7C00);
            continue;
        }
        ASSERT_EQ(platform::floatToHalf(widened), half) << std::hex << bits;
    }
    EXPECT_EQ(platform::halfToFloat(0x0001), 0x1p-24f);
    // 0x3555 has exponent field 13 and mantissa 341, so it is (1 + 341/1024) x 2^-2 =
    // 0.333251953125.
    EXPECT_EQ(platform::halfToFloat(0x3555), 0.333251953125f);
}

TEST(MultiArray, DenseArraysAreZeroedAlignedAndRowMajor) {
    const struct {
        ArrayDataType type;
        std::size_t size;
    } types[] = {{ArrayDataType::float16, 2},
                 {ArrayDataType::float32, 4},
                 {ArrayDataType::float64, 8},
                 {ArrayDataType::int32, 4},
                 {ArrayDataType::int64, 8}};
    for (const auto& t : types) {
        MultiArray a({2, 3, 5}, t.type);
        EXPECT_EQ(platform::elementSize(t.type), t.size);
        // Each stride is the product of the dimensions after it: 3 x 5 = 15, then 5, then 1.
        EXPECT_EQ(a.strides(), (MultiArray::Shape{15, 5, 1}));
        EXPECT_EQ(a.count(), 30);
        EXPECT_EQ(a.byteLength(), 30 * t.size);
        EXPECT_TRUE(a.isDense());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u);
        for (std::int64_t i = 0; i < a.count(); ++i) ASSERT_EQ(a.value(i), 0.0);
        a.setValue(29, 7);
        // The last linear index and the last coordinates must meet: 1 x 15 + 2 x 5 + 4 = 29.
        EXPECT_EQ(a.value(std::vector<std::int64_t>{1, 2, 4}), 7.0);
    }
    EXPECT_THROW(MultiArray({2, -1}, ArrayDataType::float32), std::invalid_argument);
    EXPECT_EQ(MultiArray().count(), 0);
}

// Copying a handle is cheap and aliases the data, so a write through one shows in the other. Code
// that needs its own numbers has to call clone.
TEST(MultiArray, CopiesOfTheHandleShareTheBufferAndCloneDoesNot) {
    MultiArray a = MultiArray::of<float>({2, 2}, {1, 2, 3, 4});
    MultiArray alias = a;
    MultiArray copy = a.clone();
    alias.setValue(0, 9);
    EXPECT_EQ(a.value(0), 9.0);
    EXPECT_EQ(copy.value(0), 1.0);
    EXPECT_TRUE(alias.sharesBufferWith(a));
    EXPECT_FALSE(copy.sharesBufferWith(a));
    EXPECT_THROW(MultiArray::of<float>({3}, {1, 2}), std::invalid_argument);
    // The element type asked for has to match the array's, or the bytes would be read as something
    // else.
    EXPECT_THROW((void)a.dataPointer<std::int32_t>(), std::invalid_argument);
    EXPECT_EQ(a.dataPointer<float>()[3], 4.0f);
}

TEST(MultiArray, AccessOutsideTheShapeThrowsInsteadOfReading) {
    MultiArray a({2, 3}, ArrayDataType::int64);
    EXPECT_THROW((void)a.value(6), std::out_of_range);
    EXPECT_THROW((void)a.value(-1), std::out_of_range);
    EXPECT_THROW(a.setValue(6, 1), std::out_of_range);
    // Each index is checked against its own dimension. Column 3 of row 0 would otherwise land on
    // linear element 3, which is inside the buffer but belongs to row 1.
    EXPECT_THROW((void)a.value(std::vector<std::int64_t>{0, 3}), std::out_of_range);
    EXPECT_THROW((void)a.value(std::vector<std::int64_t>{1}), std::out_of_range);
}

TEST(MultiArray, WrappedLayoutsAreCheckedAgainstTheBuffer) {
    // Rows of 20 padded to 32: [1, 3, 20] spans 2 x 32 + 20 = 84 elements.
    std::vector<float> padded(96, -1.0f);
    const std::size_t bytes = padded.size() * sizeof(float);
    MultiArray a = MultiArray::wrap(padded.data(), bytes, {1, 3, 20}, ArrayDataType::float32, {96, 32, 1});
    EXPECT_FALSE(a.isDense());
    // The extent ends at the last element, so the padding after the last row is not counted and 84
    // is less than the 96 allocated.
    EXPECT_EQ(a.extent(), 84);
    // Linear indices count logical elements and skip padding: 20 is the first past a row of 20,
    // stored at 32.
    a.setValue(20, 5);  // row 1, column 0
    EXPECT_EQ(padded[32], 5.0f);
    // One element short of the extent is already refused.
    EXPECT_THROW(MultiArray::wrap(padded.data(), 83 * sizeof(float), {1, 3, 20}, ArrayDataType::float32, {96, 32, 1}),
                 std::invalid_argument);
    // There must be one stride per dimension; here two are given for three.
    EXPECT_THROW(MultiArray::wrap(padded.data(), bytes, {1, 3, 20}, ArrayDataType::float32, {32, 1}),
                 std::invalid_argument);
}

// Sizes that do not fit 64 bits must fail, never wrap into a small buffer that writes then run past.
TEST(MultiArray, SizesThatOverflowAreRefused) {
    constexpr std::int64_t big = std::int64_t{1} << 61;
    EXPECT_THROW(MultiArray({big, 2}, ArrayDataType::float32), std::invalid_argument);  // 2^62 elements x 4 bytes
    // The element count itself overflows here: 2^32 x 2^32 = 2^64 would wrap to 0.
    EXPECT_THROW(MultiArray({std::int64_t{1} << 32, std::int64_t{1} << 32}, ArrayDataType::int32),
                 std::invalid_argument);
    // The leading 0 makes the array empty, yet the outer stride would be 2^61 x 8 = 2^64, so the
    // strides are refused on their own.
    EXPECT_THROW(MultiArray::denseStrides(std::vector<std::int64_t>{0, big, 8}), std::invalid_argument);
    std::vector<float> buffer(16);
    const std::size_t bytes = buffer.size() * sizeof(float);
    // (2 - 1) x 2^62 + (2 - 1) x 2^62 wraps to a reach of one element unless checked.
    EXPECT_THROW(MultiArray::wrap(buffer.data(), bytes, {2, 2}, ArrayDataType::float32,
                                  {std::int64_t{1} << 62, std::int64_t{1} << 62}),
                 std::invalid_argument);
    // The last element is at 2 x 2^61 = 2^62, so the reach is 2^62 + 1 elements. Times 4 bytes
    // that is 2^64 + 4, which would wrap to 4 bytes and seem to fit.
    EXPECT_THROW(MultiArray::wrap(buffer.data(), bytes, {3}, ArrayDataType::float32, {big}), std::invalid_argument);
    // Within range, nothing changes: an empty array needs no buffer whatever its strides.
    EXPECT_NO_THROW(MultiArray::wrap(buffer.data(), bytes, {0, 4}, ArrayDataType::float32, {big, 1}));
}

TEST(MultiArray, ViewsShareTheBufferAndStayInsideIt) {
    MultiArray a = MultiArray::of<std::int32_t>({2, 4}, {0, 1, 2, 3, 4, 5, 6, 7});
    // The offset counts elements of the source, so the view covers 2 to 7, and its [1, 2] is
    // source element 2 + 3 + 2 = 7.
    MultiArray v = a.view(2, {2, 3});
    EXPECT_EQ(v.value(std::vector<std::int64_t>{1, 2}), 7.0);
    v.setValue(0, 42);
    EXPECT_EQ(a.value(2), 42.0);
    EXPECT_TRUE(v.sharesBufferWith(a));
    // Six elements from offset 3 would end at 9, past the 8 there are. An empty view at offset 8,
    // the very end, is allowed.
    EXPECT_THROW((void)a.view(3, {2, 3}), std::out_of_range);
    EXPECT_THROW((void)a.view(-1, {1}), std::out_of_range);
    EXPECT_NO_THROW((void)a.view(8, {0}));

    // The view keeps the buffer alive after the source handle is gone.
    MultiArray survivor = MultiArray::of<float>({4}, {1, 2, 3, 4}).view(1, {3});
    EXPECT_EQ(survivor.value(2), 4.0);
}

// The innermost dimensions here are not multiples of the 16-element padding, the case that a
// contiguous copy scrambles.
TEST(MultiArray, CopyBetweenLayoutsMovesEveryElementToItsPlace) {
    const std::vector<MultiArray::Shape> shapes = {{7}, {3, 5}, {1, 3, 20}, {2, 3, 17}};
    for (const auto& shape : shapes) {
        const std::int64_t count = std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>());
        std::vector<float> values(static_cast<std::size_t>(count));
        std::iota(values.begin(), values.end(), 1.0f);
        MultiArray dense = MultiArray::of<float>(shape, values);

        // Rows padded to a multiple of 16 elements, outer strides packed over them.
        MultiArray::Shape strides(shape.size(), 1);
        if (shape.size() > 1) strides[shape.size() - 2] = (shape.back() + 15) / 16 * 16;
        // Works outwards from the padded row. For {2, 3, 17} the row takes 32, so the outer stride
        // is 32 x 3 = 96 and the span 192 for 102 elements. With one or two dimensions the loop
        // body does not run.
        for (std::size_t k = shape.size() - 1; k-- > 1;) strides[k - 1] = strides[k] * shape[k];
        const std::int64_t span = strides[0] * shape[0];
        // The values start at 1, so neither this -1 nor the zero of a fresh array can pass for a
        // copied element.
        std::vector<float> storage(static_cast<std::size_t>(span), -1.0f);
        MultiArray padded =
            MultiArray::wrap(storage.data(), storage.size() * sizeof(float), shape, ArrayDataType::float32, strides);

        MultiArray::copy(dense, padded);
        for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(padded.value(i), static_cast<double>(i + 1));
        MultiArray back(shape, ArrayDataType::float32);
        MultiArray::copy(padded, back);
        for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(back.value(i), static_cast<double>(i + 1));
        EXPECT_EQ(padded.clone().isDense(), true);
    }
    // Equal counts are not enough: both arrays hold six elements, but the shapes differ.
    EXPECT_THROW(
        MultiArray::copy(MultiArray({2, 3}, ArrayDataType::float32), MultiArray({3, 2}, ArrayDataType::float32)),
        std::invalid_argument);
    // A copy does not convert between element types, even where the shapes agree.
    EXPECT_THROW(MultiArray::copy(MultiArray({2}, ArrayDataType::float32), MultiArray({2}, ArrayDataType::float16)),
                 std::invalid_argument);
}

TEST(MultiArray, FillAndValuesConvertPerElementType) {
    MultiArray half({3}, ArrayDataType::float16);
    half.fill(0.5);
    // Halves are reached as raw 16-bit patterns; 0x3800 is 0.5, while fill and setValue take
    // ordinary numbers and convert.
    EXPECT_EQ(half.dataPointer<std::uint16_t>()[2], 0x3800);
    MultiArray ints({2}, ArrayDataType::int32);
    ints.setValue(1, -3.0);
    EXPECT_EQ(ints.dataPointer<std::int32_t>()[1], -3);
    EXPECT_EQ(platform::describeShape(std::vector<std::int64_t>{1, -1, 80}), "[1, ?, 80]");
}

}  // namespace

namespace {

// The bulk conversions may use the processor's instructions: they must agree with the scalar ones
// bit for bit, including subnormals, ties, overflow and the tail that does not fill a vector.
TEST(Float16, BulkConversionsMatchTheScalarOnes) {
    // Every half once, plus three more that wrap round to 0, 1 and 2, so the length is no multiple
    // of a vector's width and the tail is exercised.
    std::vector<std::uint16_t> halves(65536 + 3);
    for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<std::uint16_t>(i);
    std::vector<float> widened(halves.size());
    platform::halfToFloat(halves.data(), widened.data(), halves.size());
    for (std::size_t i = 0; i < halves.size(); ++i) {
        const float scalar = platform::halfToFloat(halves[i]);
        if (std::isnan(scalar)) {
            ASSERT_TRUE(std::isnan(widened[i])) << i;
            continue;
        }
        // Bits are compared because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(widened[i]), std::bit_cast<std::uint32_t>(scalar)) << i;
    }

    std::vector<float> floats;
    // Samples the positive finite floats by bit pattern, stopping short of infinity at 0x7F800000.
    // The odd step varies the low mantissa bits, which decide rounding, and gives roughly 267,000
    // values.
    for (std::uint32_t bits = 0x00000000; bits < 0x7F800000; bits += 0x1F3B)
        floats.push_back(std::bit_cast<float>(bits));
    // The sampling may step over exact ties and limits, so these are added by hand, with both
    // signs.
    for (float f : {0x1p-25f, 0x1.8p-25f, 1.0f + 0x1p-11f, 1.0f + 3 * 0x1p-11f, 65504.0f, 65520.0f, -0.0f, 1e30f}) {
        floats.push_back(f);
        floats.push_back(-f);
    }
    std::vector<std::uint16_t> narrowed(floats.size());
    platform::floatToHalf(floats.data(), narrowed.data(), floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        ASSERT_EQ(narrowed[i], platform::floatToHalf(floats[i])) << floats[i];
    }
}

}  // namespace
