#pragma once
// The persistent key-value store of ints and strings, kept in <dir>/settings.json.
// A broken file is moved aside (settings.json.corrupt-<n>) rather than lost, and values we do not
// understand are kept and written back untouched. A file the system cannot read just now (EIO,
// EMFILE, ...) is tried again; if that lasts, the store runs on defaults and never saves over it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

class Settings {
 public:
  // The system calls the store makes on its files. Tests can make one fail with an errno of their
  // choosing (root ignores file modes; EIO or EMFILE are hard to cause); the calls stay real.
  enum class Call { OpenToRead, Read, CreateTemp, Write, SyncFile, CloseFile, Rename };
  // Asked before each call: 0 lets it run, an errno makes it fail with that errno instead.
  using FailHook = std::function<int(Call)>;

  // Loads dir/settings.json (creating nothing until the first save). dir must exist or be creatable.
  explicit Settings(std::filesystem::path dir, FailHook failHook = {});

  bool HasKey(const std::string& key) const;  // present with any value kind
  // A value of another kind counts as absent (and is logged), but stays in the store.
  std::optional<int> GetInt(const std::string& key) const;
  std::optional<std::string> GetString(const std::string& key) const;

  // In memory only until Save.
  void SetInt(const std::string& key, int value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteKey(const std::string& key);

  // Writes the whole store durably (temp file, fsync, rename, fsync the folder). Returns false
  // when a step fails; the previous file is then intact and the values stay in memory for the
  // next save. The first failure of the store logs an error, later ones only count: a folder
  // that cannot be written fails every save, and one line says it. Also false, without a line,
  // for a store that could not read its file (that was logged when loading).
  bool Save();
  // The last save failed (or saves are refused): what is in memory is not on disk yet.
  bool SaveFailing() const { return savesRefused_ || lastSaveFailed_; }
  int failedSaves() const { return failedSaves_; }
  // True once per store, the first time it is asked while saves fail: the player is told once.
  bool TakeFailureNotice();

  const std::filesystem::path& FilePath() const;

  // Removes the temporary files that saves of games killed mid-save left in dir; never one that a
  // running game may still rename. A file that cannot be removed costs a warning.
  static void RemoveLeftovers(const std::filesystem::path& dir);

 private:
  void Load();
  void MoveAside(const std::string& reason);
  // True (with errno set) when the hook fails this call.
  bool Fails(Call call) const;

  std::filesystem::path dir_;
  std::filesystem::path path_;
  FailHook failHook_;
  bool savesRefused_ = false;
  bool lastSaveFailed_ = false;
  bool failureNoticed_ = false;
  int failedSaves_ = 0;
  nlohmann::json values_;  // always an object; std::map keeps the keys sorted on disk
};

}  // namespace engine
