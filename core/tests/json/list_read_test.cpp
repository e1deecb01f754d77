// Lists of records read into their place in a vector, sized from the text
// ahead: the same records and the same errors as reading element by
// element, whatever the list's length and whatever follows it in the text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/fields.h"
#include "json/reader.h"
#include "json/writer.h"

namespace norvex::json {
namespace {

struct Leg {
    std::string name;
    std::uint64_t size = 3;
    std::vector<std::string> notes;
};

const Record<Leg>& leg_record() {
    static const Record<Leg> record("Leg", {
                                               required("name", &Leg::name),
                                               defaulted("size", &Leg::size),
                                               defaulted("notes", &Leg::notes),
                                           });
    return record;
}

struct Trip {
    std::string id;
    std::vector<Leg> legs;
    std::vector<std::string> tail;
};

const Record<Trip>& trip_record() {
    static const Record<Trip> record("Trip", {
                                                 required("id", &Trip::id),
                                                 required("legs", &Trip::legs, list_of(leg_record())),
                                                 defaulted("tail", &Trip::tail),
                                             });
    return record;
}

std::vector<Leg> make_legs(std::size_t count) {
    std::vector<Leg> legs;
    for (std::size_t i = 0; i < count; ++i) {
        Leg leg;
        leg.name = "leg " + std::to_string(i) + std::string(i % 7, 'x');
        leg.size = i * 11;
        if (i % 3 == 0) leg.notes = {"n" + std::to_string(i), "second"};
        legs.push_back(std::move(leg));
    }
    return legs;
}

void expect_same_legs(const std::vector<Leg>& read, const std::vector<Leg>& expected) {
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, expected[i].name) << i;
        EXPECT_EQ(read[i].size, expected[i].size) << i;
        EXPECT_EQ(read[i].notes, expected[i].notes) << i;
    }
}

TEST(JsonListInPlace, ReadsEveryLengthFromTextAndValue) {
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 100u, 3000u}) {
        const std::vector<Leg> legs = make_legs(count);
        const std::string text = write_json(list_of(leg_record()), legs);
        auto from_text = read_json(text, list_of(leg_record()));
        ASSERT_TRUE(from_text) << count;
        expect_same_legs(*from_text, legs);
        // The room kept stays within what growing by doubling would keep.
        EXPECT_LE(from_text->capacity(), std::max<std::size_t>(2 * count, 1)) << count;
        auto from_value = from_json_value(*parse(text), list_of(leg_record()));
        ASSERT_TRUE(from_value) << count;
        expect_same_legs(*from_value, legs);
    }
}

TEST(JsonListInPlace, AShortListBeforeMuchMoreTextKeepsNoSpareRoom) {
    // The guess from the text ahead is far too large for the legs; the
    // tail behind them is long.
    Trip trip;
    trip.id = "t";
    trip.legs = make_legs(40);
    trip.tail.assign(20000, std::string(30, 'z'));
    const std::string text = trip_record().write_json(trip);
    auto read = trip_record().read_json(text);
    ASSERT_TRUE(read);
    expect_same_legs(read->legs, trip.legs);
    EXPECT_LE(read->legs.capacity(), 80u);
    EXPECT_EQ(read->tail, trip.tail);
}

TEST(JsonListInPlace, AFailureHalfWayIsTheElementsOwnError) {
    std::vector<Trip> trips(30);
    for (std::size_t i = 0; i < trips.size(); ++i) {
        trips[i].id = "trip" + std::to_string(i);
        trips[i].legs = make_legs(i % 12);
    }
    std::string good = write_json(list_of(trip_record()), trips);
    ASSERT_TRUE(read_json(good, list_of(trip_record())));

    // The 10th fifth leg (in the 20th trip) has a number for its name.
    std::string bad = good;
    const std::string target = "\"name\":\"leg 4xxxx\"";
    std::size_t at = 0;
    for (int seen = 0; seen < 10; ++seen) at = bad.find(target, at + 1);
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, target.size(), "\"name\":17");
    // The error stands at the value's last character.
    const std::size_t column = at + std::string("\"name\":17").size();

    auto from_text = read_json(bad, list_of(trip_record()));
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error().kind, ErrorKind::InvalidType);
    EXPECT_EQ(from_text.error().description,
              "invalid type: integer `17`, expected a string at line 1 column " + std::to_string(column));

    auto from_value = from_json_value(*parse(bad), list_of(trip_record()));
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error().description, "invalid type: integer `17`, expected a string");

    // A record holding the failing list is left as it was.
    struct Shelf {
        std::vector<Trip> trips;
    };
    static const Record<Shelf> shelf_record("Shelf", {required("trips", &Shelf::trips, list_of(trip_record()))});
    EXPECT_FALSE(shelf_record.read_json("{\"trips\":" + bad + "}"));

    // Syntax errors inside the list are located the same way.
    std::string cut = good.substr(0, good.size() / 2);
    auto truncated = read_json(cut, list_of(trip_record()));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, ErrorKind::Syntax);
    EXPECT_EQ(truncated.error().column, cut.size());
}

}  // namespace
}  // namespace norvex::json
