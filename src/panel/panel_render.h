// What the operators' panel answers: the metrics in the Prometheus text
// exposition format and the status page, built from copied figures.
#pragma once

#include <string>
#include <vector>

#include "base/metrics.h"
#include "panel/panel_figures.h"

namespace quorv {

// /metrics: every figure of the server and of the process, named with the
// quorvd_ prefix (process_ for the process's own, as Prometheus clients do).
std::string render_metrics(const PanelFigures& figures, const ProcessUsage& process);

struct PageInputs {
  const PanelFigures& figures;
  const std::vector<MinuteSample>& history;
  const std::vector<CounterFamily<1>::Row>& loginsLastHour;
  const std::vector<RecentWarning>& warnings;
};

// /: one self-contained HTML page (style and charts inline, nothing fetched
// from elsewhere), in Portuguese, that refreshes itself.
std::string render_status_page(const PageInputs& in);

// Text made safe for HTML, both between tags and in attribute values, with
// control bytes shown as the log shows them ('?').
std::string html_escape(std::string_view text);

}  // namespace quorv
