/*
 * Pins the JSON form of input events from both directions: the Of, Named, Button and Axis
 * factories build them, ToJson writes them and InputEventFromJson reads them back. One test
 * expects an equal event after a round trip, one fixes the exact keys and values, and one feeds in
 * valid JSON that describes no event and expects an empty optional.
 */
#include "app/InputEvent.h"

#include <gtest/gtest.h>

namespace {

using app::InputEvent;
using Kind = InputEvent::Kind;

TEST(InputEvent, EveryKindSurvivesItsJsonForm) {
  const InputEvent events[] = {
      InputEvent::Of(Kind::Press, 12.5f, 640), InputEvent::Of(Kind::Release, 0, 1279),
      InputEvent::Of(Kind::Move, -3, 4),       InputEvent::Of(Kind::Back),
      InputEvent::Of(Kind::Tilt, -0.12f),      InputEvent::Of(Kind::Background),
      InputEvent::Of(Kind::Foreground),
      InputEvent::Named(Kind::Key, "return", true),
      InputEvent::Named(Kind::Key, "left", false),
      InputEvent::Button("dpup", true, 3),
      InputEvent::Button("a", false, 0),
      InputEvent::Axis("leftx", -0.75f, 2),
      InputEvent::Of(Kind::PadAttach, 7),
      InputEvent::Of(Kind::PadDetach, 7),
  };
  for (const InputEvent& e : events) {
    // Dumping and parsing again sends the event through text, so a float such as -0.12f must still
    // compare equal after being printed as digits.
    auto back = app::InputEventFromJson(nlohmann::json::parse(app::ToJson(e).dump()));
    // Stops the test here on failure, because the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << app::ToJson(e);
    EXPECT_EQ(*back, e) << app::ToJson(e);
  }
}

TEST(InputEvent, NewKindsKeepTheCompactForm) {
  EXPECT_EQ(app::ToJson(InputEvent::Named(Kind::Key, "p", true)), nlohmann::json::parse(R"({"k":"key","n":"p","d":true})"));
  EXPECT_EQ(app::ToJson(InputEvent::Button("b", false, 4)),
            nlohmann::json::parse(R"({"k":"button","n":"b","d":false,"x":4})"));
  // An axis needs x for its value, so its last argument goes under y; a button's goes under x.
  EXPECT_EQ(app::ToJson(InputEvent::Axis("lefty", 0.5f, 4)),
            nlohmann::json::parse(R"({"k":"axis","n":"lefty","x":0.5,"y":4})"));
  EXPECT_EQ(app::ToJson(InputEvent::Of(Kind::PadAttach, 4)), nlohmann::json::parse(R"({"k":"attach","x":4})"));
  EXPECT_EQ(app::ToJson(InputEvent::Of(Kind::Press, 1, 2)), nlohmann::json::parse(R"({"k":"press","x":1,"y":2})"));
}

TEST(InputEvent, ForeignJsonIsNoEvent) {
  // Every text parses, so the refusal has to come from InputEventFromJson. Numbers in quotes are
  // not converted: "x":"1" is refused just like a missing x.
  for (const char* text : {R"([])", R"({})", R"({"k":"warp"})", R"({"k":7})", R"({"k":"press","x":1})",
                           R"({"k":"press","x":"1","y":2})", R"({"k":"tilt"})",
                           R"({"k":"key","n":"p"})", R"({"k":"key","d":true})", R"({"k":"key","n":3,"d":true})",
                           R"({"k":"button","n":"a","d":true})", R"({"k":"axis","n":"leftx","x":0.5})",
                           R"({"k":"attach"})", R"({"k":"detach","x":"1"})"})
    EXPECT_FALSE(app::InputEventFromJson(nlohmann::json::parse(text)).has_value()) << text;
}

}  // namespace
