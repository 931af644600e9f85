// Filter text: which events each directive set admits, and which pieces are
// rejected with what description.
#include "logging/filter.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Two tables and two single tests run filter text through parse_filter and check both halves of
// the ParsedFilter it returns. The filter is checked by asking enabled() about one level and
// target, the faults by comparing pieces and descriptions. AdmitCase rows hold text that has to
// parse without a fault, FaultCase rows hold text with pieces to be rejected, and the closing
// tests show when the error-only default applies beside faults. Each name becomes part of a
// generated test name, so within a table it must be unique and use just letters, digits and
// underscores.
struct AdmitCase {
  const char* name;
  std::string_view text;
  Level level;
  std::string_view target;
  bool admitted;
};

class LoggingFilterAdmits : public testing::TestWithParam<AdmitCase> {};

TEST_P(LoggingFilterAdmits, DecidesEvent) {
  const AdmitCase& c = GetParam();
  ParsedFilter parsed = parse_filter(c.text);
  // Checked apart from the decision because the fallback can hide a wrong rejection: if "warn"
  // were refused, the error default would still admit the error event of LevelAdmitsMoreSevere.
  EXPECT_TRUE(parsed.faults.empty());
  EXPECT_EQ(parsed.filter.enabled(c.level, c.target), c.admitted);
}

// The most specific covering target decides, whatever the order of the directives. With
// lumencrop=trace,lumencrop::capture=error, a warn event on lumencrop::capture is refused, while
// debug on lumencrop::config still passes through the parent. A bare level serves targets that no
// target directive covers, so lumencrop::capture=off holds against a trace beside it. A target
// covers itself and names that continue with ::, which is why lumencropx is refused even at error.
INSTANTIATE_TEST_SUITE_P(
    Table, LoggingFilterAdmits,
    testing::Values(
        AdmitCase{"EmptyDefaultsToErrorOnly_Error", "", Level::error, "lumencrop::capture", true},
        AdmitCase{"EmptyDefaultsToErrorOnly_Warn", "", Level::warn, "lumencrop::capture", false},
        AdmitCase{"OnlyCommasDefaultToError", ",,", Level::warn, "x", false},
        AdmitCase{"LevelAdmitsItself", "warn", Level::warn, "lumencrop::capture", true},
        AdmitCase{"LevelAdmitsMoreSevere", "warn", Level::error, "any", true},
        AdmitCase{"LevelRejectsLessSevere", "warn", Level::debug, "lumencrop::capture", false},
        AdmitCase{"LevelIgnoresCase", "DeBuG", Level::debug, "lumencrop::config", true},
        AdmitCase{"TraceAdmitsEverything", "trace", Level::trace, "x", true},
        AdmitCase{"OffAdmitsNothing", "off", Level::error, "x", false},
        AdmitCase{"TargetAloneAdmitsAllLevels", "lumencrop", Level::trace, "lumencrop", true},
        AdmitCase{"TargetCoversChildAtColons", "lumencrop", Level::trace, "lumencrop::capture",
                  true},
        AdmitCase{"TargetDoesNotCoverLongerName", "lumencrop", Level::error, "lumencropx", false},
        AdmitCase{"TargetDoesNotCoverParent", "lumencrop::capture", Level::error, "lumencrop",
                  false},
        AdmitCase{"TargetDoesNotCoverSibling", "lumencrop::capture", Level::error,
                  "lumencrop::config", false},
        AdmitCase{"TargetLevelAdmits", "lumencrop::capture=info", Level::warn, "lumencrop::capture",
                  true},
        AdmitCase{"TargetLevelRejects", "lumencrop::capture=info", Level::debug,
                  "lumencrop::capture", false},
        AdmitCase{"TargetLevelIgnoresCase", "lumencrop=WARN", Level::warn, "lumencrop::config",
                  true},
        AdmitCase{"NoDirectiveCoversTarget", "lumencrop::capture=trace", Level::error, "other",
                  false},
        AdmitCase{"LevelIsFallbackForUncoveredTarget", "lumencrop::capture=off,warn", Level::warn,
                  "other", true},
        AdmitCase{"TargetBeatsLevelWhenCovered", "lumencrop::capture=off,trace", Level::error,
                  "lumencrop::capture", false},
        AdmitCase{"MostSpecificWins_Quiet", "lumencrop=trace,lumencrop::capture=error", Level::warn,
                  "lumencrop::capture", false},
        AdmitCase{"MostSpecificWins_Loud", "lumencrop::capture=trace,lumencrop=error", Level::debug,
                  "lumencrop::capture", true},
        AdmitCase{"ParentStillAppliesToOtherChild", "lumencrop=trace,lumencrop::capture=error",
                  Level::debug, "lumencrop::config", true},
        AdmitCase{"EmptyPiecesSkipped", ",warn,,", Level::warn, "x", true},
        AdmitCase{"TargetWithDigitsDashUnderscore", "a_1-b::c2=debug", Level::debug, "a_1-b::c2::d",
                  true}),
    [](const testing::TestParamInfo<AdmitCase>& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  std::string_view text;
  std::vector<std::pair<std::string, std::string>> faults;  // piece, description
};

class LoggingFilterFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(LoggingFilterFaults, ReportsPieceAsWritten) {
  const FaultCase& c = GetParam();
  ParsedFilter parsed = parse_filter(c.text);
  std::vector<std::pair<std::string, std::string>> faults;
  for (const FilterFault& fault : parsed.faults)
    faults.emplace_back(fault.piece, fault.description);
  // Comparing whole vectors checks number, order and wording together, so a lost, surplus or
  // reordered fault fails the row.
  EXPECT_EQ(faults, c.faults);
}

// The description depends on where a piece breaks. With a single = the target or the level is
// blamed, while a second =, a space or a lone colon condemns the directive as a whole. In a
// b,warn,c=? the valid middle piece leaves no entry, and the two faults keep their written order.
INSTANTIATE_TEST_SUITE_P(
    Table, LoggingFilterFaults,
    testing::Values(FaultCase{"UnknownLevel", "x=loud", {{"x=loud", "invalid level `loud`"}}},
                    FaultCase{"EmptyLevel", "x=", {{"x=", "missing level after `=`"}}},
                    FaultCase{"EmptyTarget", "=warn", {{"=warn", "invalid target ``"}}},
                    FaultCase{"TwoEquals", "a=b=warn", {{"a=b=warn", "invalid filter directive"}}},
                    FaultCase{"SpacesNotTrimmed", " warn", {{" warn", "invalid filter directive"}}},
                    FaultCase{"SingleColon", "a:b", {{"a:b", "invalid filter directive"}}},
                    FaultCase{
                        "TrailingSeparator", "a::=warn", {{"a::=warn", "invalid target `a::`"}}},
                    FaultCase{"EachBadPieceInOrder",
                              "a b,warn,c=?",
                              {{"a b", "invalid filter directive"}, {"c=?", "invalid level `?`"}}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Neither piece yields a directive, so the filter behaves as it does for empty text.
TEST(LoggingFilter, OnlyInvalidPiecesFallBackToErrorDefault) {
  ParsedFilter parsed = parse_filter("bogus level,x=loud");
  EXPECT_EQ(parsed.faults.size(), 2u);
  EXPECT_TRUE(parsed.filter.enabled(Level::error, "lumencrop::capture"));
  EXPECT_FALSE(parsed.filter.enabled(Level::warn, "lumencrop::capture"));
}

TEST(LoggingFilter, ValidPieceBesideInvalidOneAddsNoErrorDefault) {
  ParsedFilter parsed = parse_filter("lumencrop::capture=warn,x=loud");
  ASSERT_EQ(parsed.faults.size(), 1u);
  // A count of one shows that the default was not added as a second directive.
  ASSERT_EQ(parsed.filter.directives().size(), 1u);
  EXPECT_TRUE(parsed.filter.enabled(Level::warn, "lumencrop::capture"));
  // Without the default, a target the valid directive does not cover gets
  // nothing, not even ERROR.
  EXPECT_FALSE(parsed.filter.enabled(Level::error, "lumencrop::config"));
}

}  // namespace
}  // namespace lumencrop
