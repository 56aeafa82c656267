#pragma once
// Internal to core/pdf: the qpdf objects behind PdfObjectModel and CopiedPage.
#include <cstdint>
#include <memory>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/pdf_object_model.h"

namespace tarnwick::pdf {

struct PdfObjectModel::Members {
  // processMemoryFile reads from this buffer for the life of the document (empty when the
  // document reads its bytes in place).
  std::vector<char> data;
  std::unique_ptr<QPDF> qpdf = std::make_unique<QPDF>();
  bool pagesPrepared = false;
  // The page objects in order, once inherited attributes are pushed onto them (a source
  // copied from page by page would otherwise walk its page tree on every copy).
  std::vector<QPDFObjectHandle> preparedPages;
  // The stored page tree disagreed with its real pages and was rebuilt when loading.
  bool pageTreeRebuilt = false;
};

struct CopiedPage::Handle {
  const QPDF* owner = nullptr;
  QPDFObjectHandle page;
};

// A message for a qpdf failure that a user can read (no internal file description).
std::string qpdfErrorText(const std::exception& e);

}  // namespace tarnwick::pdf
