/*
 * Finds objects with equal content and rewrites references so that one copy serves for them. Each
 * pass builds a map from a duplicate's id to the first object met with that content, then walks
 * the document to apply it. Streams go first, because dictionaries are compared with their
 * references as object numbers and match only once they name the same object. The surplus copies
 * stay in the document, merely unreferenced.
 */
#include "core/pdf/object_merge.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {
namespace {

using Same = std::map<QPDFObjGen, QPDFObjectHandle>;

// Points every reference to one of `same` at its first copy, through direct containers.
void redirect(QPDFObjectHandle container, const Same& same, int depth) {
  if (depth > 64) return;
  auto replacement = [&](QPDFObjectHandle v) -> std::optional<QPDFObjectHandle> {
    if (!v.isIndirect()) return std::nullopt;
    auto it = same.find(v.getObjGen());
    if (it == same.end()) return std::nullopt;
    return it->second;
  };
  if (container.isDictionary()) {
    for (const std::string& key : container.getKeys()) {
      // An indirect child that is not replaced is not entered: redirectAll visits it as an object
      // of its own, and following it could go round a cycle such as page, parent, page.
      QPDFObjectHandle v = container.getKey(key);
      if (auto r = replacement(v))
        container.replaceKey(key, *r);
      else if (!v.isIndirect() && (v.isDictionary() || v.isArray()))
        redirect(v, same, depth + 1);
    }
  } else if (container.isArray()) {
    for (int i = 0; i < container.getArrayNItems(); ++i) {
      QPDFObjectHandle v = container.getArrayItem(i);
      if (auto r = replacement(v))
        container.setArrayItem(i, *r);
      else if (!v.isIndirect() && (v.isDictionary() || v.isArray()))
        redirect(v, same, depth + 1);
    }
  }
}

void redirectAll(QPDF& pdf, const Same& same) {
  for (QPDFObjectHandle& o : pdf.getAllObjects()) redirect(o.isStream() ? o.getDict() : o, same, 0);
  // The trailer is not a numbered object, so getAllObjects does not bring it.
  redirect(pdf.getTrailer(), same, 0);
}

// Groups streams by dictionary text first, so stored bytes are read only where at least two
// dictionaries agree.
Same duplicateStreams(QPDF& pdf) {
  std::unordered_map<std::string, std::vector<QPDFObjectHandle>> byDictionary;
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (!o.isStream()) continue;
    // A copy, so that dropping /Length leaves the stream's own dictionary intact.
    QPDFObjectHandle dict = o.getDict().shallowCopy();
    dict.removeKey("/Length");
    byDictionary[dict.unparse()].push_back(o);
  }
  Same same;
  for (auto& [dict, streams] : byDictionary) {
    if (streams.size() < 2) continue;
    std::unordered_map<std::string, QPDFObjectHandle> firstByData;
    for (QPDFObjectHandle& s : streams) {
      try {
        // A stream whose stored bytes cannot be read throws here and is left unmerged.
        auto raw = s.getRawStreamData();
        std::string data(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        auto [it, inserted] = firstByData.emplace(std::move(data), s);
        if (!inserted) same.emplace(s.getObjGen(), it->second);
      } catch (const std::exception&) {
      }
    }
  }
  return same;
}

// Dictionaries no reader tells apart by which object holds them. Pages, annotations,
// fields and outline items are, so they are never merged.
bool mergeableType(QPDFObjectHandle dict) {
  QPDFObjectHandle type = dict.getKey("/Type");
  if (!type.isName()) return false;
  const std::string t = type.getName();
  return t == "/Font" || t == "/FontDescriptor" || t == "/Encoding" || t == "/ExtGState";
}

// Those of `gone` are already unreferenced.
Same duplicateDictionaries(QPDF& pdf, const Same& gone) {
  std::unordered_map<std::string, QPDFObjectHandle> first;
  Same same;
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    // Without skipping `gone`, a copy already replaced would match again in each round.
    if (!o.isDictionary() || !mergeableType(o) || gone.contains(o.getObjGen())) continue;
    auto [it, inserted] = first.emplace(o.unparseResolved(), o);
    if (!inserted) same.emplace(o.getObjGen(), it->second);
  }
  return same;
}

}  // namespace

int mergeDuplicateObjects(QPDF& pdf) {
  Same gone = duplicateStreams(pdf);
  if (!gone.empty()) redirectAll(pdf, gone);
  // Font descriptors that now name one font program make their fonts equal in turn.
  for (int round = 0; round < 3; ++round) {
    // With one font program shared, round one can merge the descriptors, round two the descendant
    // fonts naming them, round three the composite fonts above those.
    Same dictionaries = duplicateDictionaries(pdf, gone);
    if (dictionaries.empty()) break;
    redirectAll(pdf, dictionaries);
    gone.merge(dictionaries);
  }
  return static_cast<int>(gone.size());
}

}  // namespace tarnwick::pdf
