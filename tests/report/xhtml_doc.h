#pragma once

#include <QXmlStreamReader>

#include <map>
#include <string>
#include <vector>

// An XHTML document read with Qt's XML parser into a flat list of elements, for tests
// that look for elements by name and attribute. `error` is set when the text is not
// well-formed XML.
namespace testsupport {

struct XNode {
  std::string name;  // local name
  std::string ns;    // namespace URI
  std::map<std::string, std::string> attrs;
  std::string text;  // all character data inside, descendants included
  int parent = -1;
};

struct XDoc {
  std::vector<XNode> nodes;
  std::string error;
  bool doctype = false;

  std::vector<const XNode*> All(const std::string& name) const {
    std::vector<const XNode*> out;
    for (const XNode& n : nodes)
      if (n.name == name) out.push_back(&n);
    return out;
  }
  std::vector<const XNode*> With(const std::string& attr, const std::string& value) const {
    std::vector<const XNode*> out;
    for (const XNode& n : nodes) {
      const auto it = n.attrs.find(attr);
      if (it != n.attrs.end() && it->second == value) out.push_back(&n);
    }
    return out;
  }
  // Whether node `n` lies inside node `ancestor`.
  bool Inside(const XNode* n, const XNode* ancestor) const {
    for (int p = n->parent; p >= 0; p = nodes[p].parent)
      if (&nodes[p] == ancestor) return true;
    return false;
  }
};

inline XDoc ParseXhtml(const std::string& text) {
  XDoc doc;
  QXmlStreamReader reader(QByteArray::fromStdString(text));
  std::vector<int> open;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isDTD()) doc.doctype = true;
    if (reader.isStartElement()) {
      XNode n;
      n.name = reader.name().toString().toStdString();
      n.ns = reader.namespaceUri().toString().toStdString();
      for (const QXmlStreamAttribute& a : reader.attributes())
        n.attrs[a.qualifiedName().toString().toStdString()] = a.value().toString().toStdString();
      n.parent = open.empty() ? -1 : open.back();
      doc.nodes.push_back(std::move(n));
      open.push_back(static_cast<int>(doc.nodes.size()) - 1);
    } else if (reader.isEndElement()) {
      if (!open.empty()) open.pop_back();
    } else if (reader.isCharacters()) {
      const std::string chars = reader.text().toString().toStdString();
      for (int i : open) doc.nodes[i].text += chars;
    }
  }
  if (reader.hasError())
    doc.error = reader.errorString().toStdString() + " at line " + std::to_string(reader.lineNumber());
  return doc;
}

}  // namespace testsupport
