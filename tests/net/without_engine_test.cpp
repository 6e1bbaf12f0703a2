// Built without the program's library folder on its run path (see
// CMakeLists.txt), so the HTTP engine's module cannot be found.
#include "commands/http_get.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace tovrello::testing {
namespace {

TEST(HttpGetWithoutEngine, EveryCallFailsWithTheReason) {
  for (int call = 0; call < 2; ++call) {
    std::promise<Outcome> answer;
    http_get("http://127.0.0.1:1/", std::nullopt, [&answer](Outcome outcome) { answer.set_value(std::move(outcome)); });
    Outcome outcome = answer.get_future().get();
    EXPECT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.error, ::testing::StartsWith("请求失败: the HTTP engine cannot be loaded: "));
  }
}

}  // namespace
}  // namespace tovrello::testing
