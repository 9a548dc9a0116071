// The page's options from its address: what a shared link may and may not set.
#include <gtest/gtest.h>

#include "app/Options.h"
#include "app/web/UrlOptions.h"

namespace {

using Args = std::vector<std::string>;

TEST(UrlOptions, QueryToCommandLine) {
  struct Case {
    const char* query;
    bool trusted;
    Args args;
  } cases[] = {
      {"", false, {}},
      {"?seed=5&scene=1", false, {"--seed", "5", "--scene", "1"}},
      {"seed=5&&scene=1&", false, {"--seed", "5", "--scene", "1"}},
      {"?autopilot&no-traffic=1&autopilot=0", false, {"--autopilot", "--no-traffic"}},
      {"?trace=1&trace-every=2", false, {"--trace", "/t.jsonl", "--trace-every", "2"}},
      {"?trace=0", false, {}},
      // The ads and the app-data server only on a page this machine serves, or a test build.
      {"?ads=fill%3D0&app-data-url=http%3A%2F%2F127.0.0.1%3A9%2Fd", true,
       {"--ads", "fill=0", "--app-data-url", "http://127.0.0.1:9/d"}},
      {"?ads=fill%3D0&app-data-url=http%3A%2F%2Fevil.example%2Fd&seed=2", false, {"--seed", "2"}},
      // Nothing that names the player's files or leaves the window.
      {"?data-dir=/x&record=/r&replay=/p&headless&script=s&screenshot=1:x", true, {}},
      // A bad escape stays as it is, for the parser to refuse.
      {"?seed=%zz", false, {"--seed", "%zz"}},
      {"?seed=1+2", false, {"--seed", "1 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(app::ArgsFromQuery(c.query, c.trusted, "/t.jsonl"), c.args);
  }
}

TEST(UrlOptions, SaysWhatItLeftOut) {
  Args ignored;
  app::ArgsFromQuery("?ads=fill%3D0&bogus=1&seed=3", false, "/t", &ignored);
  EXPECT_EQ(ignored, (Args{"ads", "bogus"}));
}

TEST(UrlOptions, LocalHosts) {
  for (const char* h : {"127.0.0.1", "localhost", "[::1]"}) EXPECT_TRUE(app::IsLocalHost(h)) << h;
  for (const char* h : {"", "127.0.0.1.evil.example", "localhost.example", "example.com", "192.168.1.2"})
    EXPECT_FALSE(app::IsLocalHost(h)) << h;
}

TEST(UrlOptions, BadValuesAreTheParsersToRefuse) {
  Args args = app::ArgsFromQuery("?scene=7", false, "/t");
  args.insert(args.end(), {"--data-dir", "/d"});
  EXPECT_THROW(app::ParseOptions(args), app::OptionsError);
}

}  // namespace
