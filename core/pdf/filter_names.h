#pragma once
// The filters a stream declares, in order; an entry that is not a name reads as "?", so a
// malformed chain never looks like a plain one.
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {

inline std::vector<std::string> filterNames(QPDFObjectHandle dict) {
  QPDFObjectHandle f = dict.getKey("/Filter");
  std::vector<std::string> names;
  if (f.isName()) names.push_back(f.getName());
  if (f.isArray())
    for (int i = 0; i < f.getArrayNItems(); ++i)
      names.push_back(f.getArrayItem(i).isName() ? f.getArrayItem(i).getName() : "?");
  return names;
}

}  // namespace tarnwick::pdf
