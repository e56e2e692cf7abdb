// What the operators' panel answers to one request, apart from the HTTP
// library that carries it (server/panel.cpp): the method and the path as
// the library hands them over, already split from the query string, which
// nothing here reads.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "panel/panel_figures.h"
#include "world/world.h"

namespace quorv {

// Where the answers come from: the world, whether the server is stopping,
// and the samples of the page's charts.
struct PanelSources {
  World& world;
  const std::atomic<bool>& stopping;
  MinuteHistory history;
};

struct PanelAnswer {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  bool sendBody = true;  // false for HEAD, whose answer is the headers alone
};

// The answer to METHOD PATH. Takes the state lock only to copy the slot
// table (panel/panel_figures.h). Thread safe.
PanelAnswer panel_answer(PanelSources& panel, std::string_view method, std::string_view path);

// Why /health answers 503, or nothing while all is well.
std::optional<std::string_view> health_problem(bool stopping, bool writes_held);

}  // namespace quorv
