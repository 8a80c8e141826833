// Schedules without Qt, in Berlin's local time (TZ set by the test): the switches of a span
// across both daylight-saving changes (a day of 23 and one of 25 hours, a time the spring
// skips, a time the autumn repeats), overnight spans, weekdays, the state in force after a
// downtime, the next switch; and the [schedule NAME] sections of the configuration.
#include "relayd/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "relayd/config.h"
#include "tests/support/case_name.h"

namespace {

using relayd::ScheduleConfig;
using relayd::ScheduledSwitch;

// "2026-03-29T01:00" in UTC.
std::time_t Utc(const char* text) {
    // Fields the format does not set stay zero from the value-initialised tm. timegm reads the
    // fields as UTC whatever TZ holds, so the expected instants do not shift with the Berlin zone
    // the fixture sets.
    std::tm utc{};
    strptime(text, "%Y-%m-%dT%H:%M", &utc);
    return timegm(&utc);
}

// The process's zone for one test.
class BerlinTime : public ::testing::Test {
  protected:
    // The previous TZ is kept so TearDown can put it back. tzset makes the C library's local-time
    // functions see the new zone at once.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        if (zone != nullptr) saved_ = zone;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // Restores TZ as it was, or unsets it when it was unset, and calls tzset again so later tests
    // in the same process see their own zone.
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Empty when TZ was not set at SetUp.
    std::optional<std::string> saved_;
};

// The schedule a section of these lines makes.
ScheduleConfig Schedule(const std::string& lines) {
    // Wraps the lines in a board rack and a schedule pump for channel 3, and expects them to parse
    // without a fault. Returns the first schedule, or a default one when the section was dropped,
    // so a bad case fails instead of indexing an empty vector.
    const relayd::ParsedConfig parsed = relayd::ParseConfig(
        "[board rack]\nhost = 127.0.19.1\n[schedule pump]\nboard = rack\nchannel = 3\n" + lines);
    EXPECT_EQ(parsed.faults, std::vector<relayd::ConfigFault>{});
    return parsed.config.schedules.empty() ? ScheduleConfig{} : parsed.config.schedules[0];
}

struct SpanCase {
    const char* name;
    const char* lines;  // on, off, days
    const char* from;   // UTC
    const char* to;
    std::vector<std::pair<const char*, bool>> switches;  // UTC, on
};

void PrintTo(const SpanCase& c, std::ostream* out) {
    *out << c.name;
}

class ScheduleSpan : public BerlinTime, public ::testing::WithParamInterface<SpanCase> {};

// Each expected switch is turned into an instant, and the whole list from SwitchesBetween must
// match in order. Trace of the spring case: 08:00 on the Saturday before the change is CET, UTC+1,
// so 07:00 UTC. On the Sunday of the change it is CEST, UTC+2, so 06:00 UTC, and 18:00 gives 17:00
// then 16:00 UTC. The autumn case runs the other way: 06:00 UTC on the Saturday, 07:00 UTC on the
// Sunday.
TEST_P(ScheduleSpan, SwitchesAtTheLocalTimes) {
    std::vector<ScheduledSwitch> expected;
    for (const auto& [at, on] : GetParam().switches) expected.push_back({Utc(at), on});
    EXPECT_EQ(relayd::SwitchesBetween(Schedule(GetParam().lines), Utc(GetParam().from),
                                      Utc(GetParam().to)),
              expected);
}

// On the spring day 02:30 does not exist, so the switch falls at 01:00 UTC, the instant the clock
// jumps to 03:00; the next day's 02:30 CEST is 00:30 UTC. On the autumn day 02:30 comes twice, at
// 00:30 and 01:30 UTC, and only the first switches. An off earlier than its on belongs to the next
// day, even when that day is not listed: Friday's 22:00 on is followed by Saturday's 06:00 off.
// The weekday spans start on a Friday at noon UTC, so mon-fri yields Monday and Tuesday only.
INSTANTIATE_TEST_SUITE_P(
    Berlin, ScheduleSpan,
    ::testing::Values(
        // 29 March 2026: 02:00 CET becomes 03:00 CEST, a day of 23 hours.
        SpanCase{"SpringDayHas23Hours",
                 "on = 08:00\noff = 18:00\n",
                 "2026-03-27T23:00",
                 "2026-03-29T22:00",
                 {{"2026-03-28T07:00", true},
                  {"2026-03-28T17:00", false},
                  {"2026-03-29T06:00", true},
                  {"2026-03-29T16:00", false}}},
        // 25 October 2026: 03:00 CEST becomes 02:00 CET, a day of 25 hours.
        SpanCase{"AutumnDayHas25Hours",
                 "on = 08:00\noff = 18:00\n",
                 "2026-10-23T22:00",
                 "2026-10-25T23:00",
                 {{"2026-10-24T06:00", true},
                  {"2026-10-24T16:00", false},
                  {"2026-10-25T07:00", true},
                  {"2026-10-25T17:00", false}}},
        SpanCase{"ATimeTheSpringSkipsSwitchesWhenTheClockJumps",
                 "on = 02:30\n",
                 "2026-03-28T12:00",
                 "2026-03-30T12:00",
                 {{"2026-03-29T01:00", true}, {"2026-03-30T00:30", true}}},
        SpanCase{"ATimeTheAutumnRepeatsSwitchesOnce",
                 "off = 02:30\n",
                 "2026-10-24T12:00",
                 "2026-10-25T12:00",
                 {{"2026-10-25T00:30", false}}},
        SpanCase{"AnOffBeforeTheOnFallsOnTheNextDay",
                 "on = 22:00\noff = 06:00\ndays = fri\n",
                 "2026-12-10T00:00",
                 "2026-12-14T00:00",
                 {{"2026-12-11T21:00", true}, {"2026-12-12T05:00", false}}},
        SpanCase{"WeekdaysOnly",
                 "on = 07:00\ndays = mon-fri\n",
                 "2026-12-11T12:00",
                 "2026-12-15T12:00",
                 {{"2026-12-14T06:00", true}, {"2026-12-15T06:00", true}}},
        SpanCase{
            "ARangeOverTheWeekend",
            "on = 07:00\ndays = sat-sun, wed\n",
            "2026-12-11T12:00",
            "2026-12-17T12:00",
            {{"2026-12-12T06:00", true}, {"2026-12-13T06:00", true}, {"2026-12-16T06:00", true}}}),
    [](const testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

// Monday 11:00 UTC is 12:00 CET, four hours into the on. On Sunday the last switch is Friday's
// 18:00 off. 07:00 UTC is exactly 08:00 local, and a switch at that very instant counts as in
// force. The Sunday-only schedule shows that StateInForce looks back at least a full week for the
// last switch.
TEST_F(BerlinTime, AfterADowntimeTheLastSwitchMissedIsTheStateInForce) {
    const ScheduleConfig office = Schedule("on = 08:00\noff = 18:00\ndays = mon-fri\n");
    // Monday 14 December 2026, noon: on since 08:00.
    EXPECT_EQ(relayd::StateInForce(office, Utc("2026-12-14T11:00")), true);
    // Sunday: off since Friday 18:00.
    EXPECT_EQ(relayd::StateInForce(office, Utc("2026-12-13T11:00")), false);
    // At the very minute of a switch, it is in force.
    EXPECT_EQ(relayd::StateInForce(office, Utc("2026-12-14T07:00")), true);
    // One minute earlier, the last switch reached is Friday's off, so the state is off.
    EXPECT_EQ(relayd::StateInForce(office, Utc("2026-12-14T06:59")), false);
    // A schedule of Sundays only, before its switch of the day: last Sunday's is in force.
    EXPECT_EQ(relayd::StateInForce(Schedule("on = 09:00\ndays = sun\n"), Utc("2026-12-13T07:00")),
              true);
}

// A span whose end lies before its start, as when the clock is set back, must give an empty list
// rather than switches walked backwards.
TEST_F(BerlinTime, AClockSetBackGivesNoSwitches) {
    EXPECT_EQ(relayd::SwitchesBetween(Schedule("on = 08:00\n"), Utc("2026-12-14T12:00"),
                                      Utc("2026-12-10T12:00")),
              std::vector<ScheduledSwitch>{});
}

// Saturday 19:00 UTC is 20:00 CET, and the next on is Sunday's 08:00 CEST, 06:00 UTC, across the
// change. Asked at that very instant, NextSwitch gives the following off at 16:00 UTC, so a switch
// at the given instant is not the next one.
TEST_F(BerlinTime, TheNextSwitchCrossesTheSpringChange) {
    const ScheduleConfig daily = Schedule("on = 08:00\noff = 18:00\n");
    EXPECT_EQ(relayd::NextSwitch(daily, Utc("2026-03-28T19:00")),
              (ScheduledSwitch{Utc("2026-03-29T06:00"), true}));
    EXPECT_EQ(relayd::NextSwitch(daily, Utc("2026-03-29T06:00")),
              (ScheduledSwitch{Utc("2026-03-29T16:00"), false}));
}

// One faulty configuration: the text appended after a board section that sets no channel count,
// the only fault expected, and how many schedules survive it.
struct SectionCase {
    const char* name;
    const char* text;      // after [board rack] with 8 channels
    const char* fault;     // the only fault
    std::size_t kept = 0;  // schedules without a fault
};

void PrintTo(const SectionCase& c, std::ostream* out) {
    *out << c.name;
}

class ScheduleSection : public ::testing::TestWithParam<SectionCase> {};

// Exactly one fault with this reason must come back, and only the kept schedules remain, since a
// faulty section is dropped.
TEST_P(ScheduleSection, IsRefusedWithItsLine) {
    const relayd::ParsedConfig parsed =
        relayd::ParseConfig(std::string("[board rack]\nhost = 127.0.19.1\n") + GetParam().text);
    ASSERT_EQ(parsed.faults.size(), 1u);
    EXPECT_EQ(parsed.faults[0].reason, GetParam().fault);
    EXPECT_EQ(parsed.config.schedules.size(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScheduleSection,
    ::testing::Values(
        SectionCase{"NoBoard", "[schedule a]\nchannel = 1\non = 08:00\n",
                    "schedule \"a\" needs board and channel"},
        SectionCase{"NoTime", "[schedule a]\nboard = rack\nchannel = 1\n",
                    "schedule \"a\" needs on, off or both"},
        SectionCase{"UnknownBoard", "[schedule a]\nboard = hall\nchannel = 1\non = 08:00\n",
                    "schedule \"a\" names board \"hall\", which is not configured"},
        SectionCase{"ChannelBeyondTheBoard",
                    "[schedule a]\nboard = rack\nchannel = 9\non = 08:00\n",
                    "schedule \"a\" names channel 9, but board \"rack\" has 8 channels"},
        SectionCase{"HourOutOfRange",
                    "[schedule a]\nboard = rack\nchannel = 1\non = 24:00\noff = 18:00\n",
                    "on takes a local time HH:MM (00:00 to 23:59)"},
        SectionCase{"TimeWithoutLeadingZero",
                    "[schedule a]\nboard = rack\nchannel = 1\non = 07:00\noff = 8:00\n",
                    "off takes a local time HH:MM (00:00 to 23:59)"},
        SectionCase{"UnknownDay",
                    "[schedule a]\nboard = rack\nchannel = 1\non = 08:00\ndays = mon-fry\n",
                    "days takes daily, or days (mon, tue, wed, thu, fri, sat, sun) and ranges "
                    "(mon-fri) separated by \",\""},
        SectionCase{"UnknownKey",
                    "[schedule a]\nboard = rack\nchannel = 1\non = 07:00\nat = 08:00\n",
                    "unknown key \"at\" in [schedule a]"},
        SectionCase{"TwiceTheSameName",
                    "[schedule a]\nboard = rack\nchannel = 1\non = 08:00\n"
                    "[schedule a]\nboard = rack\nchannel = 2\non = 08:00\n",
                    "schedule \"a\" is already defined on line 3", 1}),
    [](const testing::TestParamInfo<SectionCase>& info) { return info.param.name; });

}  // namespace
