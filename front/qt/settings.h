#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <string>

namespace qtfront {

// What the program remembers between runs. Every field is optional: a value that is
// missing or unusable is simply not restored.
struct RememberedState {
  std::optional<QString> port;        // the port list's entry, as shown
  std::optional<int> speedIndex;      // the speed list's entry
  std::optional<QByteArray> geometry; // the main window's place on the screen
  std::optional<int> tracerOption;    // 0..2
  std::map<std::string, QString> folders;  // the last folder of each kind of file dialog
};

// The user's settings file (Qt's settings in INI form, under the user's configuration
// folder unless a path is given). Qt writes it through a temporary file and a rename.
class Settings {
 public:
  // `path` empty: ~/.config/quorvel/quorvel.conf (XDG_CONFIG_HOME honoured).
  explicit Settings(QString path = {});

  // The remembered state; a missing or broken file gives an empty state, silently.
  RememberedState Load() const;
  // False when the file could not be written.
  bool Save(const RememberedState& state) const;

  const QString& Path() const { return m_path; }

 private:
  QString m_path;
};

// The kinds of file dialogs whose folders are remembered, by the dialog's default
// extension: "images", "templates", "records", "logs", "firmware"; empty for others.
std::string FolderKind(std::string_view defaultExtension);

}  // namespace qtfront
