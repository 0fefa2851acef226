/*
 * Parses the line-based dialog template text into DialogTemplate values and keeps two lookup
 * tables of them. ParseDialogTemplate reads the text line by line: Tokenize splits each line, the
 * single DIALOG header fills the dialog's own fields, and each later line becomes a
 * ControlTemplate whose kind comes from KindOf and whose trailing words go through ApplyFlag and
 * ParseAnchor. Templates() parses every embedded resource whose name ends in ".dlg" once, on first
 * call, and aborts on a malformed one. RegisterDialogTemplate fills a separate map that
 * FindDialogTemplate searches first, so a registered id shadows a built-in one.
 */
#include "ui/dialog_template.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace ui {

// Defined elsewhere; Templates() reads each pair as (resource name, resource text).
const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedResources();

namespace {

// Splits a line into tokens: bare words and double-quoted strings with \" \\ \n \t.
bool Tokenize(std::string_view line, std::vector<std::string>& out, std::vector<bool>& quoted, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // A '#' starts a comment only where a token would begin; inside a bare word or a quoted string
    // it is kept.
    if (line[i] == '#') break;
    if (line[i] == '"') {
      std::string s;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character as it is, except n and t. A backslash as the last
        // character of the line is kept as itself, and the string then fails as unterminated.
        if (c == '\\' && i < line.size()) {
          const char e = line[i++];
          s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          s += c;
        }
      }
      if (!closed) {
        error = "unterminated string";
        return false;
      }
      // quoted stays parallel to out, so callers can tell a bare word from a quoted caption with
      // the same text.
      out.push_back(std::move(s));
      quoted.push_back(true);
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // A bare word ends only at whitespace, so a'"'b stays one token.
    out.emplace_back(line.substr(start, i - start));
    quoted.push_back(false);
  }
  return true;
}

bool ToInt(const std::string& s, int& v) {
  // Succeeds only when the whole string is an int: "12x", "", "+5" and out-of-range values all
  // fail.
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

std::optional<ControlKind> KindOf(const std::string& word) {
  // Lookup is case-sensitive: "button" is not a kind.
  static const std::map<std::string, ControlKind> kinds = {
      {"BUTTON", ControlKind::PushButton}, {"DEFBUTTON", ControlKind::DefPushButton},
      {"CHECK", ControlKind::CheckBox},     {"RADIO", ControlKind::RadioButton},
      {"GROUP", ControlKind::GroupBox},     {"LTEXT", ControlKind::LeftText},
      {"CTEXT", ControlKind::CenterText},   {"RTEXT", ControlKind::RightText},
      {"FRAME", ControlKind::Frame},        {"PICTURE", ControlKind::Picture},
      {"EDIT", ControlKind::Edit},          {"COMBO", ControlKind::Combo},
      {"LIST", ControlKind::ListView},      {"TAB", ControlKind::Tab},
      {"PROGRESS", ControlKind::Progress}, {"CHART", ControlKind::Chart},
  };
  auto it = kinds.find(word);
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

// "left,top,right,bottom", each a share in percent from 0 to 100; an edge may not take a
// smaller share than the edge before it, or the control would shrink as the dialog grows.
bool ParseAnchor(const std::string& text, Anchor& anchor) {
  int* const edges[] = {&anchor.left, &anchor.top, &anchor.right, &anchor.bottom};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = text.find(',', start);
    // Exactly three commas are allowed: the first three parts need one after them and the last
    // must not, so "0,0,100" and "0,0,100,100,5" both fail.
    if ((i < 3) != (comma != std::string::npos)) return false;
    const std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
    if (!ToInt(part, *edges[i]) || *edges[i] < 0 || *edges[i] > 100) return false;
    // After the fourth part comma is npos and start wraps, but the loop ends there.
    start = comma + 1;
  }
  // Example: "0,0,100,100" stretches both ways and passes; "60,0,40,0" fails because left exceeds
  // right.
  return anchor.left <= anchor.right && anchor.top <= anchor.bottom;
}

bool ApplyFlag(const std::string& flag, ControlTemplate& c) {
  static const std::map<std::string, std::uint32_t> flags = {
      {"DISABLED", kStyleDisabled},   {"HIDDEN", kStyleHidden},     {"PASSWORD", kStylePassword},
      {"READONLY", kStyleReadOnly},   {"AUTOHSCROLL", kStyleAutoHScroll}, {"NUMBER", kStyleNumber},
      {"MULTILINE", kStyleMultiline}, {"CHECKBOXES", kStyleCheckBoxes}, {"GRIDLINES", kStyleGridLines},
      {"SUNKEN", kStyleSunken},
  };
  if (auto it = flags.find(flag); it != flags.end()) {
    c.style |= it->second;
    return true;
  }
  // rfind(prefix, 0) == 0 is a prefix test. LIMIT=0 is accepted because 0 means no limit; TIP=0 is
  // refused because 0 means no tool tip.
  if (flag.rfind("LIMIT=", 0) == 0) return ToInt(flag.substr(6), c.textLimit) && c.textLimit >= 0;
  if (flag.rfind("TIP=", 0) == 0) return ToInt(flag.substr(4), c.toolTipId) && c.toolTipId > 0;
  if (flag.rfind("ANCHOR=", 0) == 0) return ParseAnchor(flag.substr(7), c.anchor);
  return false;
}

}  // namespace

// Linear search for the first match; with kIdStatic it finds the first static control.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
  for (const ControlTemplate& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string& error) {
  DialogTemplate dlg;
  bool haveHeader = false;
  int lineNo = 0;
  std::size_t pos = 0;
  // The <= test, with pos pushed past the end on the last line, makes the text after the final
  // newline one more line, even when empty, so an empty text is one blank line and fails below for
  // having no header.
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    std::vector<std::string> t;
    std::vector<bool> quoted;
    std::string why;
    auto fail = [&](const std::string& reason) {
      error = "line " + std::to_string(lineNo) + ": " + reason;
      return std::nullopt;
    };
    if (!Tokenize(line, t, quoted, why)) return fail(why);
    if (t.empty()) continue;
    if (t[0] == "DIALOG") {
      if (haveHeader) return fail("a second DIALOG line");
      // Needs exactly seven tokens with the caption and font quoted, e.g. DIALOG 100 "About" 200
      // 120 "Sans" 8.
      if (t.size() != 7 || !quoted[2] || !quoted[5] || !ToInt(t[1], dlg.id) || !ToInt(t[3], dlg.width) ||
          !ToInt(t[4], dlg.height) || !ToInt(t[6], dlg.pointSize))
        return fail("expected DIALOG id \"caption\" width height \"font\" size");
      dlg.caption = t[2];
      dlg.font = t[5];
      haveHeader = true;
      continue;
    }
    if (!haveHeader) return fail("controls before the DIALOG line");
    const auto kind = KindOf(t[0]);
    if (!kind) return fail("unknown control kind " + t[0]);
    ControlTemplate c;
    c.kind = *kind;
    if (t.size() < 7 || !quoted[2] || !ToInt(t[1], c.id) || !ToInt(t[3], c.x) || !ToInt(t[4], c.y) ||
        !ToInt(t[5], c.w) || !ToInt(t[6], c.h))
      return fail("expected KIND id \"caption\" x y w h [flags]");
    // Negative positions are allowed; only the size must not be negative.
    if (c.w < 0 || c.h < 0) return fail("negative size");
    c.caption = t[2];
    for (std::size_t i = 7; i < t.size(); ++i)
      if (quoted[i] || !ApplyFlag(t[i], c)) {
        if (!quoted[i] && t[i].rfind("ANCHOR=", 0) == 0)
          return fail("bad anchor " + t[i] + " (expected ANCHOR=left,top,right,bottom, each 0 to 100)");
        return fail("unknown flag " + t[i]);
      }
    // kIdStatic may repeat; any other id must be unique among the controls parsed so far.
    if (c.id != kIdStatic && dlg.Find(c.id) != nullptr) return fail("duplicate control id " + t[1]);
    dlg.controls.push_back(std::move(c));
  }
  // A file holding only blank and comment lines ends here.
  if (!haveHeader) {
    error = "no DIALOG line";
    return std::nullopt;
  }
  return dlg;
}

namespace {

std::map<int, DialogTemplate>& ExtraTemplates() {
  static std::map<int, DialogTemplate> extra;
  return extra;
}

const std::map<int, DialogTemplate>& Templates() {
  // The lambda runs once; the language makes the initialization of a function-local static
  // thread-safe.
  static const std::map<int, DialogTemplate> templates = [] {
    std::map<int, DialogTemplate> out;
    for (const auto& [name, text] : EmbeddedResources()) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".dlg") continue;
      std::string error;
      auto dlg = ParseDialogTemplate(text, error);
      if (!dlg) {
        std::fprintf(stderr, "quorvel: built-in template %.*s: %s\n", static_cast<int>(name.size()), name.data(),
                     error.c_str());
        std::abort();
      }
      const int id = dlg->id;
      // emplace keeps the first template for an id, so a later built-in file with the same id is
      // dropped without a message.
      out.emplace(id, std::move(*dlg));
    }
    return out;
  }();
  return templates;
}

}  // namespace

void RegisterDialogTemplate(DialogTemplate dialog) {
  const int id = dialog.id;
  // operator[] assignment replaces any template registered earlier under this id.
  ExtraTemplates()[id] = std::move(dialog);
}

const DialogTemplate* FindDialogTemplate(int dialogId) {
  if (auto it = ExtraTemplates().find(dialogId); it != ExtraTemplates().end()) return &it->second;
  const auto& all = Templates();
  auto it = all.find(dialogId);
  return it == all.end() ? nullptr : &it->second;
}

std::vector<int> DialogTemplateIds() {
  std::vector<int> ids;
  // Ascending order, from the map; ids known only through RegisterDialogTemplate are not listed.
  for (const auto& [id, dlg] : Templates()) ids.push_back(id);
  return ids;
}

// Example: "Save &As" becomes "Save As" and "R&&D" becomes "R&D"; a lone trailing '&' is dropped.
std::string StripMnemonic(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

}  // namespace ui
