/*
 * Builds the reply to a metrics scrape by appending lines to one string held by an Exposition,
 * which the server, store and process functions fill in turn. Each metric opens with its HELP and
 * TYPE lines, and its samples follow before the next metric begins, a grouping the format
 * requires. Values come partly from the PanelFigures passed in and partly from the shared
 * metrics(), which are read while the text is being built, so the two sets may reflect slightly
 * different moments.
 */
#include <fmt/format.h>

#include "panel/panel_render.h"

namespace quorv {
namespace {

// A label value with backslash, double quote and line feed escaped, as the
// exposition format asks.
std::string label_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The added backslash goes out first and the character itself follows below, so a"b becomes
    // a\"b.
    if (c == '\\' || c == '"') out.push_back('\\');
    // A raw line feed would end the sample line early, so it becomes a backslash and the letter n,
    // and the continue keeps the original byte out.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Names, help texts and label names are inserted unescaped, so callers pass plain literals; only
// label values go through label_value.
class Exposition {
 public:
  void family(std::string_view name, std::string_view type, std::string_view help) {
    text_ += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
  }
  // Labels arrive already joined and escaped. The doubled braces in the format print literal ones:
  // name x, labels slot="2" and value 7 give x{slot="2"} 7.
  template <typename Value>
  void sample(std::string_view name, std::string_view labels, Value value) {
    if (labels.empty()) {
      text_ += fmt::format("{} {}\n", name, value);
    } else {
      text_ += fmt::format("{}{{{}}} {}\n", name, labels, value);
    }
  }
  template <typename Value>
  void single(std::string_view name, std::string_view type, std::string_view help, Value value) {
    family(name, type, help);
    sample(name, "", value);
  }
  // The bucket counts must already be cumulative, with one for each bound, since nothing is summed
  // here. Bounds 0.1 and 0.5 with counts 2 and 5 and a total of 6 give buckets 2, 5 and, for +Inf,
  // 6.
  void histogram(std::string_view name, std::string_view help, const Histogram::Reading& reading) {
    family(name, "histogram", help);
    const std::string bucket = fmt::format("{}_bucket", name);
    for (std::size_t i = 0; i < reading.bounds.size(); ++i) {
      sample(bucket, fmt::format("le=\"{}\"", reading.bounds[i]), reading.cumulative[i]);
    }
    // Every observation fits under +Inf, so this bucket must equal the _count sample; both take
    // reading.count.
    sample(bucket, "le=\"+Inf\"", reading.count);
    sample(fmt::format("{}_sum", name), "", reading.sum);
    sample(fmt::format("{}_count", name), "", reading.count);
  }
  // N ties the label names to the labels of each row, so a wrong pairing does not compile. A
  // family without rows still gets its two header lines.
  template <std::size_t N>
  void counters(std::string_view name, std::string_view help, const std::array<std::string_view, N>& label_names,
                const CounterFamily<N>& family_counters) {
    family(name, "counter", help);
    for (const auto& row : family_counters.read()) {
      std::string labels;
      for (std::size_t i = 0; i < N; ++i) {
        // The comma precedes every label but the first, giving folder="a",outcome="b" with none
        // trailing.
        labels += fmt::format("{}{}=\"{}\"", i == 0 ? "" : ",", label_names[i], label_value(row.labels[i]));
      }
      sample(name, labels, row.value);
    }
  }
  // Moves the text out, so it must be the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

void server_figures(Exposition& out, const PanelFigures& figures) {
  const ServerMetrics& m = metrics();
  out.family("quorvd_build_info", "gauge", "The build of the running server.");
  // The version travels in the label because a sample's value must be a number; the 1 is constant.
  out.sample("quorvd_build_info", fmt::format("version=\"{}\"", label_value(figures.version)), 1);
  out.single("quorvd_start_time_seconds", "gauge", "Start of the process, in seconds since the epoch.", m.startedAt);
  // Measured against the moment in the figures, not a fresh clock reading.
  out.single("quorvd_uptime_seconds", "gauge", "Seconds since the process started.", figures.now - m.startedAt);
  out.single("quorvd_slots_connected", "gauge", "Game-server slots in use (of 10).", figures.slots.size());
  out.family("quorvd_slot_players", "gauge", "Players online on each connected game-server slot.");
  for (const SlotFigures& slot : figures.slots) {
    out.sample("quorvd_slot_players", fmt::format("slot=\"{}\",peer=\"{}\"", slot.slot, label_value(slot.peer)),
               slot.players);
  }
  out.single("quorvd_players_online", "gauge", "Players online on every slot.", figures.playersOnline);
  out.counters<1>("quorvd_logins_total", "Account logins by result (the resultado of the log's login line).",
                  {"result"}, m.logins);
  out.histogram("quorvd_login_duration_seconds", "Time to handle one login, under the state lock.",
                m.loginSeconds.read());
  // This is the full count, which can exceed the number of accounts listed in heldLogins.first.
  out.single("quorvd_login_locked_accounts", "gauge",
             "Accounts the lock for wrong passwords (BloqueioLogin) refuses now.", figures.heldLogins.count);
  out.single("quorvd_relays_total", "counter", "Frames relayed to every game server.", m.relays.load());
}

void store_figures(Exposition& out, const PanelFigures& figures) {
  const ServerMetrics& m = metrics();
  out.single("quorvd_saves_durable_total", "counter", "Saves made durable.", figures.savesDurable);
  out.single("quorvd_journal_flushes_total", "counter", "Batches of changes flushed to the journal.",
             figures.journalFlushes);
  out.histogram("quorvd_journal_flush_duration_seconds", "Time to append and flush one batch to the journal.",
                m.journalFlushSeconds.read());
  out.histogram("quorvd_journal_batch_items", "Changes per journal batch.", m.batchItems.read());
  out.single("quorvd_journal_bytes", "gauge", "Bytes in the journal file.",
             figures.journalBytes);
  out.single("quorvd_journal_records_owed", "gauge", "Changes in the journal not yet written to their files.",
             figures.owedRecords);
  out.single("quorvd_checkpoints_total", "counter", "Checkpoints that rewrote the journal down to what is still owed.", figures.checkpoints);
  out.histogram("quorvd_checkpoint_duration_seconds", "Time of one checkpoint.", m.checkpointSeconds.read());
  out.single("quorvd_recovered_records", "gauge", "Journal records replayed at start-up.", figures.recoveredRecords);
  // Converted to a number because fmt prints a bool as true or false, which is not a valid sample
  // value.
  out.single("quorvd_writes_held", "gauge", "1 while saves cannot reach the disk and replies are held.",
             figures.writesHeld ? 1 : 0);
  out.counters<2>("quorvd_import_files_total", "Import files by folder and outcome, as logged.",
                  {"folder", "outcome"}, m.imports);
  out.counters<1>("quorvd_warnings_total", "Warning and error lines of the activity log, by kind.", {"kind"},
                  m.warnings);
}

// These names go without the quorvd_ prefix so that dashboards made for the usual process metrics
// find them.
void process_figures(Exposition& out, const ProcessUsage& process) {
  out.single("process_cpu_seconds_total", "counter", "User and system CPU time of the process.", process.cpuSeconds);
  out.single("process_resident_memory_bytes", "gauge", "Resident memory of the process.", process.residentBytes);
  out.single("process_virtual_memory_bytes", "gauge", "Virtual memory of the process.", process.virtualBytes);
  out.single("process_open_fds", "gauge", "Open file descriptors of the process.", process.openFiles);
  // The same value as quorvd_start_time_seconds, taken from metrics() rather than from the process
  // figures.
  out.single("process_start_time_seconds", "gauge", "Start of the process, in seconds since the epoch.",
             metrics().startedAt);
}

}  // namespace

std::string render_metrics(const PanelFigures& figures, const ProcessUsage& process) {
  Exposition out;
  server_figures(out, figures);
  store_figures(out, figures);
  process_figures(out, process);
  return out.take();
}

}  // namespace quorv
