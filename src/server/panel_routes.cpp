#include "server/panel_routes.h"

#include <fmt/format.h>

#include <vector>

#include "panel/panel_render.h"

namespace quorv {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

std::string status_page(PanelSources& panel) {
  const PanelFigures figures = copy_figures(panel.world);
  std::vector<MinuteSample> history = panel.history.samples();
  // The charts end at this moment, not at the last whole minute.
  history.push_back({figures.now, figures.playersOnline, figures.savesDurable});
  const auto logins = panel.history.logins_in_last_hour(metrics().logins.read());
  const std::vector<RecentWarning> warnings = recent_warnings();
  return render_status_page({figures, history, logins, warnings});
}

PanelAnswer answer_for(PanelSources& panel, std::string_view path) {
  if (path == "/metrics") {
    return {200, "text/plain; version=0.0.4; charset=utf-8",
            render_metrics(copy_figures(panel.world), read_process_usage())};
  }
  if (path == "/") return {200, "text/html; charset=utf-8", status_page(panel)};
  if (path == "/health") {
    const auto problem = health_problem(panel.stopping, panel.world.durability.counters().writesHeld);
    return {problem ? 503 : 200, std::string(kPlainText), fmt::format("{}\n", problem.value_or("ok"))};
  }
  return {404, std::string(kPlainText), "não encontrado\n"};
}

}  // namespace

// The page and the metrics change nothing and carry no secret, yet only
// what the panel exists for is answered. The path is matched whole, so
// "/metrics/x" is no alias.
PanelAnswer panel_answer(PanelSources& panel, std::string_view method, std::string_view path) {
  const bool head = method == "HEAD";
  if (!head && method != "GET") return {405, std::string(kPlainText), "método não permitido\n"};
  PanelAnswer answer = answer_for(panel, path);
  answer.sendBody = !head;
  return answer;
}

std::optional<std::string_view> health_problem(bool stopping, bool writes_held) {
  if (stopping) return "parando: não aceita servidores de jogo";
  if (writes_held) return "gravações retidas: o disco não responde";
  return std::nullopt;
}

}  // namespace quorv
