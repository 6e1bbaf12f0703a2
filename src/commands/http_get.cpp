#include "commands/http_get.hpp"

namespace tovrello {

void http_get(const std::string&, const std::optional<std::string>&, std::function<void(Outcome)> done) {
  done(Outcome::failure("请求失败: not built yet"));
}

}  // namespace tovrello
