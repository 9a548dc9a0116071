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
  };
  for (const InputEvent& e : events) {
    auto back = app::InputEventFromJson(nlohmann::json::parse(app::ToJson(e).dump()));
    ASSERT_TRUE(back.has_value()) << app::ToJson(e);
    EXPECT_EQ(*back, e) << app::ToJson(e);
  }
}

TEST(InputEvent, ForeignJsonIsNoEvent) {
  for (const char* text : {R"([])", R"({})", R"({"k":"warp"})", R"({"k":7})", R"({"k":"press","x":1})",
                           R"({"k":"press","x":"1","y":2})", R"({"k":"tilt"})"})
    EXPECT_FALSE(app::InputEventFromJson(nlohmann::json::parse(text)).has_value()) << text;
}

}  // namespace
