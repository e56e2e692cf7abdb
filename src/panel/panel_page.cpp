#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "panel/panel_render.h"

namespace quorv {
namespace {

// How often the page reloads itself; the charts move once a minute.
constexpr int kRefreshSeconds = 30;
constexpr double kDay = 24 * 60 * 60;
constexpr double kChartWidth = 600;
constexpr double kChartHeight = 150;

constexpr std::string_view kStyle = R"(
body{font-family:system-ui,sans-serif;margin:0 auto;max-width:60em;padding:.5em 1em;color:#222;background:#fafafa}
h1{font-size:1.4em;margin:.3em 0}h2{font-size:1.1em;margin:1.2em 0 .3em}
table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:.25em .5em;border-bottom:1px solid #ddd}
td.n,th.n{text-align:right}.ok{color:#176b1b}.ruim{color:#b00020;font-weight:bold}
svg{width:100%;height:9em;background:#fff;border:1px solid #ccc}polyline{fill:none;stroke:#1565c0;stroke-width:2}
.eixo{display:flex;justify-content:space-between;font-size:.8em;color:#666}
ol{padding-left:2.5em;font-family:monospace;font-size:.85em;word-break:break-word}
)";

std::string duration_text(std::time_t seconds) {
  seconds = std::max<std::time_t>(seconds, 0);
  if (seconds >= 86400) return fmt::format("{}d {:02}h {:02}m", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60);
  return fmt::format("{:02}h {:02}m {:02}s", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string clock_text(std::time_t at) {
  std::tm local{};
  if (localtime_r(&at, &local) == nullptr) return "?";
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A value that held from one moment to the next. The charts draw each as a
// flat stretch: a sample a minute says what was at that moment, not how it
// got there, so a burst of logins within a second must not look like a
// minute's ramp.
struct Level {
  std::time_t from;
  std::time_t to;
  double value;
};

// The time the charts span: the last 24 hours, or since start-up when the
// server is younger, so a fresh server's first hours are not squeezed into
// the chart's right edge.
struct Span {
  std::time_t now;
  double seconds;
};

Span span_of(const std::vector<MinuteSample>& history, std::time_t now) {
  const double since_first = history.empty() ? 0 : static_cast<double>(now - history.front().at);
  return {now, std::clamp(since_first, 60.0, kDay)};
}

std::string left_edge(const Span& span) {
  if (span.seconds >= kDay) return "24 h atrás";
  return fmt::format("há {}", duration_text(static_cast<std::time_t>(span.seconds)));
}

struct ChartText {
  std::string_view id;
  std::string_view title;
  std::string_view unit;
  std::string_view idle;  // instead of the maximum, when every value is zero
};

// Steps over the span, the newest level ending at the right edge: each
// level a flat stretch, joined to the next by a vertical one.
std::string chart(const ChartText& text, const std::vector<Level>& levels, const Span& span) {
  double top = 0;
  for (const Level& level : levels) top = std::max(top, level.value);
  const double scale = top > 0 ? top : 1;
  const auto x_of = [&](std::time_t at) {
    return std::clamp(kChartWidth - static_cast<double>(span.now - at) / span.seconds * kChartWidth, 0.0,
                      kChartWidth);
  };
  std::string line;
  for (const Level& level : levels) {
    const double y = kChartHeight - level.value / scale * (kChartHeight - 4);
    line += fmt::format("{:.1f},{:.1f} {:.1f},{:.1f} ", x_of(level.from), y, x_of(level.to), y);
  }
  const std::string height = top > 0 ? fmt::format("máximo {:.4g} {}", top, text.unit) : std::string(text.idle);
  return fmt::format(
      "<h2>{}</h2>\n<svg id=\"{}\" viewBox=\"0 0 {} {}\" preserveAspectRatio=\"none\" role=\"img\" "
      "aria-label=\"{}\"><polyline points=\"{}\"/></svg>\n"
      "<div class=\"eixo\"><span>{}</span><span>{}</span><span>agora</span></div>\n",
      text.title, text.id, kChartWidth, kChartHeight, text.title, line, left_edge(span), height);
}

std::string slot_table(const PanelFigures& figures) {
  std::string html =
      "<h2>Servidores de jogo</h2>\n<table id=\"slots\"><tr><th>slot</th><th>endereço</th>"
      "<th class=\"n\">jogadores</th><th>conectado há</th></tr>\n";
  for (const SlotFigures& slot : figures.slots) {
    html += fmt::format("<tr><td>{}</td><td>{}</td><td class=\"n\">{}</td><td>{}{}</td></tr>\n", slot.slot,
                        html_escape(slot.peer), slot.players, duration_text(figures.now - slot.since),
                        slot.open ? "" : " (abrindo ou fechando)");
  }
  if (figures.slots.empty()) html += "<tr><td colspan=\"4\">nenhum servidor de jogo conectado</td></tr>\n";
  return html + fmt::format("</table>\n<p>{} de 10 slots em uso, {} jogador(es) online.</p>\n", figures.slots.size(),
                            figures.playersOnline);
}

// Players as sampled, each count held until the next sample (the last one,
// the moment of the request, as a point); saves per second as the average
// over each interval between two samples.
std::string charts(const std::vector<MinuteSample>& history, std::time_t now) {
  std::vector<Level> players;
  std::vector<Level> saves;
  for (std::size_t i = 0; i < history.size(); ++i) {
    const MinuteSample& sample = history[i];
    const std::time_t until = i + 1 < history.size() ? history[i + 1].at : sample.at;
    players.push_back({sample.at, until, static_cast<double>(sample.players)});
    if (i == 0 || sample.at <= history[i - 1].at) continue;
    const double made = static_cast<double>(sample.savesDurable - history[i - 1].savesDurable);
    saves.push_back({history[i - 1].at, sample.at, made / static_cast<double>(sample.at - history[i - 1].at)});
  }
  const Span span = span_of(history, now);
  const ChartText players_text{"grafico-jogadores", "Jogadores online (24 h)", "jogadores", "nenhum jogador online"};
  const ChartText saves_text{"grafico-gravacoes", "Gravações por segundo (24 h)", "por segundo", "nenhuma gravação"};
  return chart(players_text, players, span) + chart(saves_text, saves, span);
}

std::string login_table(const std::vector<CounterFamily<1>::Row>& logins) {
  std::string html = "<h2>Logins da última hora</h2>\n<table id=\"logins\"><tr><th>resultado</th><th class=\"n\">"
                     "logins</th></tr>\n";
  for (const auto& row : logins) {
    html += fmt::format("<tr><td>{}</td><td class=\"n\">{}</td></tr>\n", html_escape(row.labels[0]), row.value);
  }
  if (logins.empty()) html += "<tr><td colspan=\"2\">nenhum login</td></tr>\n";
  return html + "</table>\n";
}

// The accounts the lock for wrong passwords holds now, by name, and when
// each is let in again (quorvctl account unlock lifts a lock at once).
std::string held_logins(const PanelFigures& figures) {
  std::string html = "<h2>Contas retidas por senhas erradas</h2>\n";
  if (!figures.loginLockOn) {
    return html + "<p id=\"retidas\">bloqueio de login desligado (BloqueioLogin= em serverip.txt)</p>\n";
  }
  html += "<table id=\"retidas\"><tr><th>conta</th><th>até</th><th class=\"n\">falta</th></tr>\n";
  for (const HeldLogins::Account& account : figures.heldLogins.first) {
    html += fmt::format("<tr><td>{}</td><td>{}</td><td class=\"n\">{}</td></tr>\n", html_escape(account.name),
                        clock_text(account.until), duration_text(account.until - figures.now));
  }
  if (const std::size_t more = figures.heldLogins.count - figures.heldLogins.first.size(); more > 0) {
    html += fmt::format("<tr><td colspan=\"3\">e mais {} conta(s)</td></tr>\n", more);
  }
  if (figures.heldLogins.count == 0) html += "<tr><td colspan=\"3\">nenhuma conta retida</td></tr>\n";
  return html + "</table>\n";
}

std::string journal_part(const PanelFigures& figures) {
  return fmt::format(
      "<h2>Diário</h2>\n<table id=\"diario\">"
      "<tr><td>estado</td><td class=\"n {}\">{}</td></tr>"
      "<tr><td>gravações duráveis</td><td class=\"n\">{}</td></tr>"
      "<tr><td>descargas do diário</td><td class=\"n\">{}</td></tr>"
      "<tr><td>bytes no diário</td><td class=\"n\">{}</td></tr>"
      "<tr><td>registros a passar para as contas</td><td class=\"n\">{}</td></tr>"
      "<tr><td>checkpoints</td><td class=\"n\">{}</td></tr>"
      "<tr><td>registros recuperados na partida</td><td class=\"n\">{}</td></tr></table>\n",
      figures.writesHeld ? "ruim" : "ok", figures.writesHeld ? "gravações retidas: o disco não responde" : "normal",
      figures.savesDurable, figures.journalFlushes, figures.journalBytes, figures.owedRecords,
      figures.checkpoints, figures.recoveredRecords);
}

std::string warning_list(const std::vector<RecentWarning>& warnings) {
  std::string html = "<h2>Últimos avisos</h2>\n<ol id=\"avisos\" reversed>\n";
  for (auto it = warnings.rbegin(); it != warnings.rend(); ++it) {
    html += fmt::format("<li>{} {}</li>\n", clock_text(it->at), html_escape(it->line));
  }
  if (warnings.empty()) html += "<li>nenhum aviso desde a partida</li>\n";
  return html + "</ol>\n";
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(shown_byte(c));
    }
  }
  return out;
}

std::string render_status_page(const PageInputs& in) {
  const PanelFigures& figures = in.figures;
  std::string html = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"pt\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta http-equiv=\"refresh\" content=\"{}\"><title>quorvd — painel</title><style>{}</style></head><body>\n"
      "<h1>quorvd {}</h1>\n<p>no ar há {} · porta {} · ServerIndex {} · página de {}</p>\n",
      kRefreshSeconds, kStyle, html_escape(figures.version), duration_text(figures.now - metrics().startedAt),
      figures.port, figures.serverIndex, clock_text(figures.now));
  html += slot_table(figures);
  html += charts(in.history, figures.now);
  html += login_table(in.loginsLastHour);
  html += held_logins(figures);
  html += journal_part(figures);
  html += warning_list(in.warnings);
  return html + "</body></html>\n";
}

}  // namespace quorv
