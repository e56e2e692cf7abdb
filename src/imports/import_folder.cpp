#include "imports/import_folder.h"

#include "base/text_file.h"
#include "imports/import_files.h"

namespace quorv {
namespace {

// The file is the operator's only copy of the change: it goes only once the
// save it caused is durable.
void settle(ImportContext& ctx, const std::filesystem::path& file, Outcome outcome) {
  if (outcome != Outcome::kStays) ctx.state.store.make_durable();
  switch (outcome) {
    case Outcome::kStays:
      return;
    case Outcome::kRemove:
      return remove_import_file(file);
    case Outcome::kToErr:
      return move_to_err(file);
  }
}

}  // namespace

void process_folder(ImportContext& ctx, const ImportFolder& folder) {
  for (const auto& file : list_import_files(ctx.state.store.root() / folder.name)) {
    const std::optional<std::string> text = read_text_file(file);
    if (!text) continue;
    settle(ctx, file, text->empty() ? folder.ifEmpty : folder.apply(ctx, split_whitespace(first_line(*text))));
  }
}

}  // namespace quorv
