/*
 * Checks single tuning values and leaves: clamping to limits, type conversions, text for each
 * type, and how the description is normalised for whole-number types. It also covers stepping,
 * including cycling through named values, typed candidates, the modified test, request marks, and
 * inserting and removing values. Each test builds a fresh CLeaf with Set and reaches its values
 * through GetValue or GetValueRef.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TuningTestSupport.h"
#include "Utils/TuningControl/TuningControl.h"

using CLeaf = TuningControl::CLeaf;
using CLeafInfo = TuningControl::CLeafInfo;
using CValue = TuningControl::CValue;

namespace {

CLeafInfo Info(int type)
{
    CLeafInfo info;
    info.type = type;
    return info;
}

CLeafInfo Range(int type, float minimum, float maximum)
{
    CLeafInfo info = Info(type);
    info.hasMinimum = info.hasMaximum = true;
    info.minimum = minimum;
    info.maximum = maximum;
    return info;
}

CLeafInfo AspectRatios()
{
    CLeafInfo info;
    // The names cycle in the order listed here, not in numeric order.
    info.namedValues = {{"AR_4_3", 1.33f}, {"AR_5_4", 1.25f}, {"AR_16_9", 1.78f}, {"AR_16_10", 1.6f}};
    return info;
}

}  // namespace

TEST(TuningValue, LimitsTypesAndTexts)
{
    struct Case {
        const char* label;
        CLeafInfo info;
        float assigned;
        float held;
        const char* text;
    };
    CLeafInfo onlyMinimum = Info(CLeafInfo::TypeFloat);
    onlyMinimum.hasMinimum = true;
    onlyMinimum.minimum = 2.0f;
    // The value keeps what was assigned after clamping, while the text depends on the type. A bool
    // holds 1 for any value away from zero, including -2. An int keeps its fraction, such as 2.9,
    // but shows it truncated ("2", "-2"), and 1e12 shows as 2147483647.
    const Case cases[] = {
        {"above the maximum", Range(CLeafInfo::TypeFloat, 0, 1), 1.7f, 1.0f, "1.0000000000"},
        {"below the minimum", Range(CLeafInfo::TypeFloat, 0, 1), -3.0f, 0.0f, "0.0000000000"},
        {"minimum above maximum: the maximum wins", Range(CLeafInfo::TypeFloat, 2, 1), 1.5f, 1.0f, "1.0000000000"},
        {"only a minimum", onlyMinimum, 500.0f, 500.0f, "500.0000000000"},
        {"float text", Info(CLeafInfo::TypeFloat), 0.79f, 0.79f, "0.7900000215"},
        {"bool half", Info(CLeafInfo::TypeBool), 0.5f, 1.0f, "true"},
        {"bool tiny", Info(CLeafInfo::TypeBool), 1e-11f, 0.0f, "false"},
        {"bool negative", Info(CLeafInfo::TypeBool), -2.0f, 1.0f, "true"},
        {"int keeps its fraction", Info(CLeafInfo::TypeInt), 2.9f, 2.9f, "2"},
        {"int truncates toward zero", Info(CLeafInfo::TypeInt), -2.9f, -2.9f, "-2"},
        {"int beyond 32 bits", Info(CLeafInfo::TypeInt), 1e12f, 1e12f, "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CLeaf leaf;
        // Set loads the description together with a single value of 0, so GetValue(0) exists when
        // the case is applied.
        leaf.Set(c.info, {0.0f});
        CValue& value = *leaf.GetValue(0);
        value.Set(c.assigned);
        EXPECT_FLOAT_EQ(value.GetCurrent(), c.held);
        EXPECT_EQ(value.GetText(), c.text);
    }
}

TEST(TuningValue, UnknownTypeShowsNothingAndLogsItsSource)
{
    LogCapture log;
    CLeaf leaf;
    // GetInfo returns a writable reference, so the type can be forced outside the known range.
    leaf.GetInfo().type = 7;
    EXPECT_EQ(leaf.GetValue(0)->GetText(), "");
    ASSERT_EQ(log.Messages().size(), 1u);
    // The message must begin with this prefix; the line number after it is not checked.
    EXPECT_EQ(log.Messages()[0].rfind("Error in src/Utils/TuningControl/TuningValues.cpp, line ", 0), 0u)
        << log.Messages()[0];
}

TEST(TuningValue, DescriptionIsNormalisedForWholeNumberTypes)
{
    CLeafInfo info;
    info.stepExponent = -2;
    info.precisionExponent = -3;
    CLeaf leaf;
    leaf.Set(info, {1.0f});
    EXPECT_EQ(leaf.GetInfo().stepExponent, -2);
    // An int leaf loaded with step -2 and precision -3 has both reset to 0.
    info.type = CLeafInfo::TypeInt;
    leaf.Set(info, {1.0f});
    EXPECT_EQ(leaf.GetInfo().stepExponent, 0);
    EXPECT_EQ(leaf.GetInfo().precisionExponent, 0);
    info.type = CLeafInfo::TypeBool;
    info.stepExponent = 3;
    leaf.SetInfo(info);
    EXPECT_EQ(leaf.GetInfo().stepExponent, 0);

    // An int leaf never steps finer than by 1.
    leaf.SetInfo(Info(CLeafInfo::TypeInt));
    // Steps change by the given amount, but an int leaf never goes below 0: 0 → 1 → 0 → 0.
    leaf.ChangeStepExponent(1);
    EXPECT_EQ(leaf.GetInfo().stepExponent, 1);
    leaf.ChangeStepExponent(-1);
    leaf.ChangeStepExponent(-1);
    EXPECT_EQ(leaf.GetInfo().stepExponent, 0);
}

TEST(TuningValue, StepsAreTakenWithinTheLimits)
{
    CLeafInfo info = Range(CLeafInfo::TypeFloat, 0, 1);
    info.stepExponent = -2;
    CLeaf leaf;
    leaf.Set(info, {0.79f, 1.0f});
    // Step exponent -2 means each step is 0.01, so 0.79 becomes 0.78; the second value, already at
    // the maximum of 1, stays there when stepped up.
    leaf.StepValue(0, -1);
    EXPECT_NEAR(leaf.GetValue(0)->GetCurrent(), 0.78f, 1e-6);
    leaf.StepValue(1, +1);
    EXPECT_EQ(leaf.GetValue(1)->GetCurrent(), 1.0f);
    leaf.StepValue(5, +1);  // no such value: nothing happens
}

TEST(TuningValue, NamedValuesAreShownAndSteppedInACycle)
{
    CLeaf leaf;
    leaf.Set(AspectRatios(), {1.78f});
    EXPECT_TRUE(leaf.IsNamedMode(0));
    EXPECT_EQ(leaf.GetValue(0)->GetText(), "AR_16_9");
    // Starting from AR_16_9, the next name is AR_16_10 (1.6), and the one after that wraps around
    // to AR_4_3 (1.33).
    leaf.StepValue(0, +1);
    EXPECT_FLOAT_EQ(leaf.GetValue(0)->GetCurrent(), 1.6f);
    leaf.StepValue(0, +1);
    EXPECT_FLOAT_EQ(leaf.GetValue(0)->GetCurrent(), 1.33f);
    leaf.StepValue(0, -1);
    EXPECT_FLOAT_EQ(leaf.GetValue(0)->GetCurrent(), 1.6f);

    // From the first of three, one step back is the last.
    CLeafInfo three;
    three.namedValues = {{"One", 1.0f}, {"Two", 2.0f}, {"Three", 3.0f}};
    leaf.Set(three, {1.0f});
    leaf.StepValue(0, -1);
    EXPECT_EQ(leaf.GetValue(0)->GetText(), "Three");

    // A value between the names is undefined until a step brings it to the first name.
    leaf.Set(three, {1.5f});
    EXPECT_FALSE(leaf.IsNamedMode(0));  // named mode comes on by itself only for a named value
    leaf.SetNamedMode(0, true);
    EXPECT_EQ(leaf.GetValue(0)->GetText(), "--Undefined--");
    leaf.StepValue(0, +1);
    EXPECT_EQ(leaf.GetValue(0)->GetText(), "One");

    // The match tolerance is half of 10 to the precision exponent.
    three.precisionExponent = -1;
    leaf.Set(three, {2.04f});
    EXPECT_EQ(leaf.GetValue(0)->GetText(), "Two");
    leaf.Set(three, {2.06f});
    EXPECT_FALSE(leaf.IsNamedMode(0));

    // Named mode cannot come on without names.
    leaf.Set(CLeafInfo(), {1.0f});
    leaf.SetNamedMode(0, true);
    EXPECT_FALSE(leaf.IsNamedMode(0));
}

TEST(TuningValue, TypedCandidatesAreApplied)
{
    struct Case {
        const char* typed;
        bool whole;
        float held;
    };
    const Case cases[] = {
        {"0.25", true, 0.25f}, {"0.25x", false, 0.25f}, {"x", false, 7.0f},    {" 1 ", true, 1.0f},
        {"-.5", true, -0.5f},  {"5.", true, 5.0f},      {"1e2", true, 100.0f}, {"1e", false, 1.0f},
        {"+2", true, 2.0f},    {"-", false, 7.0f},      {"inf", false, 7.0f},  {"9", true, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CLeaf leaf;
        leaf.Set(CLeafInfo(), {7.0f});
        CValue& value = *leaf.GetValue(0);
        for (const char* character = c.typed; *character; ++character)
            value.AppendCandidate(*character);
        EXPECT_EQ(value.GetText(), c.typed);
        EXPECT_EQ(value.ParseCandidate(), c.whole);
        EXPECT_FLOAT_EQ(value.GetCurrent(), c.held);
        // After parsing, the text goes back to the formatted current value, whether or not the
        // parse succeeded.
        EXPECT_EQ(value.GetText(), value.FormatCurrent());  // the typed text is gone
    }

    // An empty candidate changes nothing, not even named mode; a parsed one ends named mode and
    // is held within the limits.
    CLeafInfo info = AspectRatios();
    info.hasMaximum = true;
    info.maximum = 2.0f;
    CLeaf leaf;
    leaf.Set(info, {1.78f});
    CValue& value = *leaf.GetValue(0);
    EXPECT_FALSE(value.ParseCandidate());
    EXPECT_TRUE(value.IsNamedMode());
    value.AppendCandidate('3');
    // The typed 3 is above the maximum of 2, so the value held is 2, and named mode ends.
    EXPECT_TRUE(value.ParseCandidate());
    EXPECT_FALSE(value.IsNamedMode());
    EXPECT_EQ(value.GetCurrent(), 2.0f);
}

TEST(TuningValue, ModifiedMeansMoreThanOneFloatEpsilonAndAShownLeaf)
{
    CLeaf leaf;
    leaf.Set(CLeafInfo(), {0.5f});
    CValue& value = *leaf.GetValue(0);
    // GetRef writes the current value directly. 1e-8 is far below float epsilon (about 1.19e-7),
    // while 1e-6 is well above it.
    value.GetRef() = 0.5f + 1e-8f;
    EXPECT_FALSE(value.IsModified());
    EXPECT_FALSE(leaf.IsModified());
    value.GetRef() = 0.5f + 1e-6f;
    EXPECT_TRUE(value.IsModified());
    EXPECT_TRUE(leaf.IsModified());
    leaf.SetVisible(false);  // hidden by the panel filter
    // A leaf hidden by the filter does not count as modified, even though its value has changed.
    EXPECT_FALSE(leaf.IsModified());
}

TEST(TuningValue, RequestsEnableTheLeafAndMarkValues)
{
    CLeafInfo info;
    info.disabled = true;
    info.multiValue = true;
    CLeaf leaf;
    leaf.Set(info, {1.0f, 2.0f});
    EXPECT_FALSE(leaf.GetValue(1)->IsRegistered());
    // Asking for the reference enables the leaf and registers only value 0.
    float& first = leaf.GetValueRef();
    EXPECT_FALSE(leaf.IsDisabled());
    EXPECT_TRUE(leaf.GetValue(0)->IsRegistered());
    EXPECT_FALSE(leaf.GetValue(1)->IsRegistered());
    first = 4.0f;
    // Once a value has been requested, Disable leaves the leaf enabled and instead marks every
    // value as registered, as the next checks show.
    leaf.Disable();
    EXPECT_EQ(leaf.GetAllValues(), (std::vector<float>{4.0f, 2.0f}));
    EXPECT_FALSE(leaf.IsDisabled());
    EXPECT_TRUE(leaf.GetValue(1)->IsRegistered());

    // Loading the leaf again resets the marks; the handed-out reference shows the new value 0.
    leaf.Set(info, {9.0f});
    // The reference handed out earlier now reads the first newly loaded value.
    EXPECT_EQ(first, 9.0f);
    EXPECT_FALSE(leaf.GetValue(0)->IsRegistered());
}

TEST(TuningValue, ValuesAreInsertedAndRemovedByIndex)
{
    CLeafInfo info = AspectRatios();
    info.multiValue = true;
    CLeaf leaf;
    leaf.Set(info, {1.0f, 2.0f});
    // InsertValue(i) inserts a 0 after index i, so -1 puts it before the first value. {1, 2}
    // becomes {0, 1, 2}, and then InsertValue(1) gives {0, 1, 0, 2}.
    leaf.InsertValue(-1);  // before the first, as from the header row
    leaf.InsertValue(1);
    EXPECT_EQ(leaf.GetAllValues(), (std::vector<float>{0.0f, 1.0f, 0.0f, 2.0f}));
    // The inserted 0 matches none of the names, so named mode is off for it.
    EXPECT_FALSE(leaf.IsNamedMode(0));
    leaf.RemoveValue(1);
    // An index past the end removes nothing.
    leaf.RemoveValue(7);
    EXPECT_EQ(leaf.GetAllValues(), (std::vector<float>{0.0f, 0.0f, 2.0f}));

    CLeaf single;
    single.Set(CLeafInfo(), {5.0f});
    // The value of a single-valued leaf is kept, so the leaf still holds {5}.
    single.RemoveValue(0);
    EXPECT_EQ(single.GetAllValues(), std::vector<float>{5.0f});
}
