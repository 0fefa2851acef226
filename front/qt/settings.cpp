/*
 * Reads and writes the remembered state in an INI file through QSettings. Load checks every value
 * and drops any that is missing, malformed or out of range, so an edited or broken file gives only
 * partial state. Save clears the file first, so it holds only what the given state has.
 */
#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>

namespace qtfront {

namespace {

// The tracer option is kept only when it lies in 0..kTracerOptions-1.
constexpr int kTracerOptions = 3;
// The speed index is kept only when it lies in 0..kSpeedEntries-1.
constexpr int kSpeedEntries = 6;
// The folder keys Load looks for, as "folders/<kind>". Save writes any kind in the map, but only
// these are read back.
constexpr std::string_view kFolderKinds[] = {"images", "templates", "records", "logs", "firmware"};

QString DefaultPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return QDir(folder).filePath(QStringLiteral("quorvel/quorvel.conf"));
}

// The value is read as text and parsed as an int. A missing key, text that is not a number, or a
// number outside low..high all give nullopt. For example, "7" for the speed (0..5) is dropped.
std::optional<int> IntIn(const QSettings& s, const char* key, int low, int high) {
  const QVariant v = s.value(QLatin1String(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const int n = v.toString().toInt(&ok);
  if (!ok || n < low || n > high) return std::nullopt;
  return n;
}

}  // namespace

Settings::Settings(QString path) : m_path(path.isEmpty() ? DefaultPath() : std::move(path)) {}

RememberedState Settings::Load() const {
  RememberedState state;
  // A missing file returns early, before QSettings is constructed on the path.
  if (!QFileInfo(m_path).isFile()) return state;
  QSettings s(m_path, QSettings::IniFormat);
  if (s.status() != QSettings::NoError) return state;
  const QString port = s.value(QStringLiteral("connection/port")).toString();
  if (!port.isEmpty() && port.size() <= 4096) state.port = port;
  state.speedIndex = IntIn(s, "connection/speed", 0, kSpeedEntries - 1);
  const QByteArray geometry = s.value(QStringLiteral("window/geometry")).toByteArray();
  if (!geometry.isEmpty()) state.geometry = geometry;
  state.tracerOption = IntIn(s, "tracer/option", 0, kTracerOptions - 1);
  for (std::string_view kind : kFolderKinds) {
    const QString key = QStringLiteral("folders/") + QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size()));
    const QString folder = s.value(key).toString();
    // Only absolute folders are restored; a relative path would depend on the working directory.
    if (!folder.isEmpty() && QFileInfo(folder).isAbsolute()) state.folders[std::string(kind)] = folder;
  }
  return state;
}

bool Settings::Save(const RememberedState& state) const {
  // The result of mkpath is not checked; only the status after sync decides what Save returns.
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  QSettings s(m_path, QSettings::IniFormat);
  // Clearing first means a field left empty in `state` is removed from the file, not kept from an
  // earlier run.
  s.clear();
  if (state.port) s.setValue(QStringLiteral("connection/port"), *state.port);
  if (state.speedIndex) s.setValue(QStringLiteral("connection/speed"), *state.speedIndex);
  if (state.geometry) s.setValue(QStringLiteral("window/geometry"), *state.geometry);
  if (state.tracerOption) s.setValue(QStringLiteral("tracer/option"), *state.tracerOption);
  for (const auto& [kind, folder] : state.folders)
    s.setValue(QStringLiteral("folders/") + QString::fromStdString(kind), folder);
  s.sync();
  return s.status() == QSettings::NoError;
}

std::string FolderKind(std::string_view defaultExtension) {
  std::string ext(defaultExtension);
  // The extension is lower-cased before matching, so "BMP" and "bmp" both give "images".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "raw" || ext == "bmp" || ext == "wsq") return "images";
  if (ext == "min") return "templates";
  if (ext == "rec") return "records";
  if (ext == "log") return "logs";
  if (ext == "bin") return "firmware";
  return {};
}

}  // namespace qtfront
