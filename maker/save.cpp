/*
 * Saves a greeting draft so that its folder holds every file it names. SaveDraft first gathers the
 * names already in the target's folder. It then walks the card, centrepiece, intro and song
 * sources, keeping a file already there or copying it in under a free name, and records each
 * source's name in the folder. Only then is the greeting text written, with each source replaced
 * by that name, and a failure at any step removes the copies made so far.
 */
#include "maker/save.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "core/file.h"
#include "maker/draft_folder.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// Compares the sizes first, then the bytes in 64 KiB chunks; two empty files count as the same.
bool SameContent(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
      return false;
  }
  // Both streams must reach end of file together; a read error instead makes this false.
  return fa.eof() && fb.eof();
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

Result<void> SaveDraft(const GreetingDraft& draft, const std::string& path) {
  const fs::path target = fs::absolute(path);
  const fs::path folder = target.parent_path();
  std::set<std::string> taken;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    taken.insert(entry.path().filename().string());
  if (error) return Fail("cannot read the folder " + folder.string() + ": " + error.message());
  // The greeting's own name counts as taken, so no copied file can be given it.
  taken.insert(target.filename().string());

  std::vector<std::string> sources(draft.cards.begin(), draft.cards.end());
  sources.insert(sources.end(), {draft.centrepiece, draft.intro_tune, draft.song});
  std::map<std::string, std::string> names;  // source -> name in the folder
  std::vector<std::string> copied;
  // Removes only the files this call copied in; files that were already in the folder stay.
  auto undo = [&](const std::string& why) -> Result<void> {
    for (const std::string& name : copied) fs::remove(folder / name, error);
    return Fail(why);
  };
  for (const std::string& source : sources) {
    // Empty slots are skipped, and a source named twice is copied only once.
    if (source.empty() || names.count(source)) continue;
    const fs::path from(source);
    const std::string wanted = from.filename().string();
    if (!fs::exists(from, error)) {  // named as it is; the checks say it is missing
      names[source] = wanted;
      continue;
    }
    if (SameFolder(from.parent_path(), folder) ||
        (taken.count(wanted) && SameContent(source, (folder / wanted).string()))) {
      names[source] = wanted;
      continue;
    }
    const std::string name = UnclashedName(wanted, taken);
    const Result<void> copied_in = CopyFileWhole(source, (folder / name).string(), 1LL << 40);
    if (!copied_in) return undo(copied_in.reason());
    // The new name joins taken, so a later source with the same file name but other content gets
    // yet another name.
    taken.insert(name);
    copied.push_back(name);
    names[source] = name;
  }
  const DraftText text =
      WriteDraftText(draft, [&](const std::string& source) { return names.at(source); });
  const Result<void> written = ReplaceFileWith(target.string(), text.text, 0644);
  if (!written) return undo(target.string() + ": " + written.reason());
  return {};
}

}  // namespace gs
