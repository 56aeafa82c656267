/*
 * Collects images page by page in a qpdf document and writes it out as a PDF. Members holds the
 * state: the current page, its content text and its image count. An image becomes an XObject in
 * the page's resources plus a few operators in `content`, which reaches the page only when
 * flushContent runs, from newPage or from write. Image bytes stay with an ImageBytes provider
 * until qpdf asks for them during writing, so viewed input has to stay alive and unchanged until
 * then.
 */
#include "core/pdf/image_pdf_writer.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/image_type.h"
#include "core/pdf/pdf_image_data.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model_members.h"
#include "core/pdf/stream_pipeline.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {
namespace {

// 210 mm come to 210 * 72 / 25.4 = 595.276 pt; the page constants below are the same sizes rounded
// to two decimals.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kA4WidthPt = 595.28;
constexpr double kA4HeightPt = 841.89;

QPDFObjectHandle name(const std::string& n) { return QPDFObjectHandle::newName(n); }

// An image stream's bytes, handed to the writer only when the file is written: owned, or
// viewed where the caller keeps them.
class ImageBytes : public QPDFObjectHandle::StreamDataProvider {
 public:
  // view_ is built from the member owned_, not from the parameter, which has been moved from. This
  // relies on owned_ being declared before view_.
  explicit ImageBytes(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), view_(owned_) {}
  explicit ImageBytes(std::span<const std::uint8_t> view) : view_(view) {}
  void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
    // finish() is called for empty data too, since qpdf expects a provider to end its pipeline.
    if (!view_.empty()) pipeline->write(view_.data(), view_.size());
    pipeline->finish();
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
};

void setStreamBytes(QPDFObjectHandle& stream, std::shared_ptr<ImageBytes> bytes,
                    const QPDFObjectHandle& filter, const QPDFObjectHandle& parms) {
  stream.replaceStreamData(std::move(bytes), filter, parms);
}
QPDFObjectHandle integer(long long v) { return QPDFObjectHandle::newInteger(v); }

// An EXIF orientation as a map of the unit square, so the picture stands in its box
// the way image viewers (and the decoder that measured it) show it, rather than stretched
// sideways.
std::string orientationMatrix(int orientation) {
  // Each matrix maps the unit square onto itself. For 6, "0 -1 1 0 0 1" sends (x, y) to (y, 1 -
  // x), so the stored top-left corner (0, 1) lands at (1, 1), the top right: a quarter turn
  // clockwise.
  switch (orientation) {
    case 2:
      return "-1 0 0 1 1 0 cm\n";
    case 3:
      return "-1 0 0 -1 1 1 cm\n";
    case 4:
      return "1 0 0 -1 0 1 cm\n";
    case 5:
      return "0 -1 -1 0 1 1 cm\n";
    case 6:
      return "0 -1 1 0 0 1 cm\n";
    case 7:
      return "0 1 1 0 0 0 cm\n";
    case 8:
      return "0 1 -1 0 1 0 cm\n";
    default:
      return "";
  }
}

}  // namespace

std::string formatPdfNumber(double value) {
  // PDF has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.8f", value);
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // "12.50000000" has become "12.5" by now, and "3.00000000" has become "3.", which loses its
  // point here. A tiny negative such as -0.000000001 ends as "-0" and is turned into "0" below.
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

struct ImagePdfWriter::Members {
  QPDF qpdf;
  PageOrientation orientation;
  // Set before the first page is made and the same for all pages: newPage uses them for the
  // MediaBox, place() uses the height to flip y.
  double widthPt = kA4WidthPt, heightPt = kA4HeightPt;
  QPDFObjectHandle page;
  std::string content;  // of the current page
  int imageCount = 0;   // on the current page
  int pages = 0;

  void flushContent() {
    // There is no page yet when the constructor calls newPage. `content` is not cleared here, so
    // flushing the same page again replaces /Contents with the whole text and loses nothing.
    if (page.isInitialized() && page.isDictionary())
      page.replaceKey("/Contents", qpdf.newStream(content));
  }

  void newPage() {
    // Has to come first: below, `page` and `content` are given over to the new page.
    flushContent();
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", name("/Page"));
    dict.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                     QPDFObjectHandle::Rectangle(0, 0, widthPt, heightPt)));
    auto resources = QPDFObjectHandle::newDictionary();
    // Present from the start, because place() adds its images straight into this dictionary.
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    dict.replaceKey("/Resources", resources);
    page = qpdf.makeIndirectObject(dict);
    QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(page), false);
    // addPage may have placed a copy; keep the handle that is in the page tree.
    page = QPDFPageDocumentHelper(qpdf).getAllPages().back().getObjectHandle();
    content.clear();
    imageCount = 0;
    ++pages;
  }

  void addImage(std::span<const std::uint8_t> data, ImageDataType type, double x, double y,
                double w, double h, bool inPlace);
  void place(PdfImageData img, double x, double y, double w, double h, bool inPlace);
  void write(Pipeline& sink);

  QPDFObjectHandle imageStream(PdfImageData& img, bool inPlace) {
    auto stream = qpdf.newStream();
    auto decodeParms = [&](int colours) {
      auto p = QPDFObjectHandle::newDictionary();
      // Predictor 15 announces PNG prediction, where each row begins with a byte naming its own
      // filter. Colors, BitsPerComponent and Columns let the reader work out the row length.
      p.replaceKey("/Predictor", integer(15));
      p.replaceKey("/Colors", integer(colours));
      p.replaceKey("/BitsPerComponent", integer(img.bitsPerComponent));
      p.replaceKey("/Columns", integer(img.width));
      return p;
    };
    QPDFObjectHandle parms =
        img.predictorColors > 0 ? decodeParms(img.predictorColors) : QPDFObjectHandle::newNull();
    // Moved, never copied: a JPEG's input is viewed in place, or copied once when the
    // caller does not keep it.
    std::shared_ptr<ImageBytes> bytes;
    if (!img.input.empty() && inPlace)
      bytes = std::make_shared<ImageBytes>(img.input);
    else if (!img.input.empty())
      bytes = std::make_shared<ImageBytes>(
          std::vector<std::uint8_t>(img.input.begin(), img.input.end()));
    else
      bytes = std::make_shared<ImageBytes>(std::move(img.data));
    img.input = {};
    setStreamBytes(stream, std::move(bytes), name(img.filter), parms);
    auto dict = stream.getDict();
    dict.replaceKey("/Type", name("/XObject"));
    dict.replaceKey("/Subtype", name("/Image"));
    dict.replaceKey("/Width", integer(img.width));
    dict.replaceKey("/Height", integer(img.height));
    dict.replaceKey("/BitsPerComponent", integer(img.bitsPerComponent));
    if (img.colorSpace == "/Indexed") {
      auto cs = QPDFObjectHandle::newArray();
      cs.appendItem(name("/Indexed"));
      cs.appendItem(name("/DeviceRGB"));
      // /Indexed wants the highest index, not the number of entries: a palette of 768 bytes has
      // 256 colours and gives 255.
      cs.appendItem(integer(static_cast<long long>(img.palette.size() / 3) - 1));
      cs.appendItem(
          QPDFObjectHandle::newString(std::string(img.palette.begin(), img.palette.end())));
      dict.replaceKey("/ColorSpace", cs);
    } else {
      dict.replaceKey("/ColorSpace", name(img.colorSpace));
    }
    // One "1 0" pair for each of the four inks makes the reader flip the samples back, so the
    // image data itself can stay as it is.
    if (img.invertedCmyk) {
      auto decode = QPDFObjectHandle::newArray();
      for (int i = 0; i < 4; ++i) {
        decode.appendItem(integer(1));
        decode.appendItem(integer(0));
      }
      dict.replaceKey("/Decode", decode);
    }
    // A colour-key mask is a range from lowest to highest; the same index twice makes exactly one
    // palette entry transparent.
    if (img.colorKeyIndex) {
      auto mask = QPDFObjectHandle::newArray();
      mask.appendItem(integer(*img.colorKeyIndex));
      mask.appendItem(integer(*img.colorKeyIndex));
      dict.replaceKey("/Mask", mask);
    }
    // The alpha channel is an image of its own: 8-bit grey, the same size as the picture. Its
    // bytes must already be deflated rows with PNG filter bytes, as the dictionary promises.
    if (!img.softMask.empty()) {
      auto smask = qpdf.newStream();
      auto p = QPDFObjectHandle::newDictionary();
      p.replaceKey("/Predictor", integer(15));
      p.replaceKey("/Colors", integer(1));
      p.replaceKey("/BitsPerComponent", integer(8));
      p.replaceKey("/Columns", integer(img.width));
      setStreamBytes(smask, std::make_shared<ImageBytes>(std::move(img.softMask)),
                     name("/FlateDecode"), p);
      auto sd = smask.getDict();
      sd.replaceKey("/Type", name("/XObject"));
      sd.replaceKey("/Subtype", name("/Image"));
      sd.replaceKey("/Width", integer(img.width));
      sd.replaceKey("/Height", integer(img.height));
      sd.replaceKey("/BitsPerComponent", integer(8));
      sd.replaceKey("/ColorSpace", name("/DeviceGray"));
      dict.replaceKey("/SMask", smask);
    }
    return stream;
  }
};

ImagePdfWriter::ImagePdfWriter(PageOrientation orientation) : m_(std::make_unique<Members>()) {
  m_->qpdf.setSuppressWarnings(true);
  m_->qpdf.emptyPDF();
  m_->orientation = orientation;
  // Swapped before newPage, which reads the sizes for the first page's MediaBox.
  if (orientation == PageOrientation::Landscape) std::swap(m_->widthPt, m_->heightPt);
  m_->newPage();
}

// Defined here because unique_ptr needs the complete Members type to destroy it, and the header
// only declares it.
ImagePdfWriter::~ImagePdfWriter() = default;

void ImagePdfWriter::addPage() { m_->newPage(); }

double ImagePdfWriter::pageWidth() const {
  return m_->orientation == PageOrientation::Portrait ? 210.0 : 297.0;
}
double ImagePdfWriter::pageHeight() const {
  return m_->orientation == PageOrientation::Portrait ? 297.0 : 210.0;
}
int ImagePdfWriter::pageCount() const { return m_->pages; }

void ImagePdfWriter::addImage(std::span<const std::uint8_t> data, ImageDataType type, double x,
                              double y, double w, double h) {
  m_->addImage(data, type, x, y, w, h, false);
}

void ImagePdfWriter::addImageInPlace(std::span<const std::uint8_t> data, ImageDataType type,
                                     double x, double y, double w, double h) {
  m_->addImage(data, type, x, y, w, h, true);
}

// The `true` concerns only image.input, which is viewed; bytes held in image.data are moved into
// the document either way.
void ImagePdfWriter::addImageData(PdfImageData image, double x, double y, double w, double h) {
  m_->place(std::move(image), x, y, w, h, true);
}

void ImagePdfWriter::Members::addImage(std::span<const std::uint8_t> data, ImageDataType type,
                                       double x, double y, double w, double h, bool inPlace) {
  // Only an explicit Jpeg request is checked here; Auto leaves the decision to pageImageData. Both
  // run before place(), so data that makes either of them throw leaves the page unchanged.
  if (type == ImageDataType::Jpeg && detectImageType(data) != ImageType::Jpeg)
    throw std::runtime_error("The image data is not JPEG");
  place(pageImageData(data), x, y, w, h, inPlace);
}

void ImagePdfWriter::Members::place(PdfImageData img, double x, double y, double w, double h,
                                    bool inPlace) {
  // Names start at /Im1 again on each page. They cannot clash, since every page has its own
  // resources.
  const std::string key = "/Im" + std::to_string(++imageCount);
  auto xobjects = page.getKey("/Resources").getKey("/XObject");
  xobjects.replaceKey(key, imageStream(img, inPlace));
  // Millimetres from the top-left to PDF points from the bottom-left.
  const double k = kPointsPerMm;
  const double pageHeightPt = heightPt;
  // PDF places an image in the unit square, and the cm written last acts on it first: the
  // orientation turns it inside the square, then this matrix scales and moves it. On a portrait
  // page with y = 20 and h = 30, the lower edge is at 841.89 - 50 * 72 / 25.4 = 700.15771654 pt. q
  // and Q keep the matrices from reaching the next image.
  content += "q\n" + formatPdfNumber(w * k) + " 0 0 " + formatPdfNumber(h * k) + " " +
             formatPdfNumber(x * k) + " " + formatPdfNumber(pageHeightPt - (y + h) * k) + " cm\n" +
             orientationMatrix(img.orientation) + key + " Do\nQ\n";
}

void ImagePdfWriter::Members::write(Pipeline& sink) {
  try {
    // The last page has no newPage after it to store its content.
    flushContent();
    QPDFWriter writer(qpdf);
    writer.setOutputPipeline(&sink);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
  } catch (const PdfWriteError&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
}

std::vector<std::uint8_t> ImagePdfWriter::output() {
  VectorPipeline sink;
  m_->write(sink);
  // Moved explicitly, because returning a member of a local object would otherwise copy the whole
  // PDF.
  return std::move(sink.bytes);
}

void ImagePdfWriter::output(std::ostream& out) {
  StreamPipeline sink(out);
  m_->write(sink);
}

}  // namespace tarnwick::pdf
