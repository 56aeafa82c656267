// Where images are shown: each side's length through forms stretched more one way than
// the other, and through the places besides page content that draw images.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/keep_text_image_placements.h"

namespace tarnwick::pdf {
namespace {

using Handle = QPDFObjectHandle;

// Checks the largest size reported for one image when it is drawn through a form, a tiling
// pattern, a soft mask or an annotation. Each case gets a fresh one-page document in memory, wraps
// the image in a stream with drawing(), hangs that stream off the page's resources or annotations,
// and sets the page content last. The loop at the end then runs largestImagePlacements and looks
// the image up by its object id.
struct Document {
  QPDF q;
  Handle page;
  Handle image;
  Document() {
    q.emptyPDF();
    // 3000 x 2000 pixels x 3 components at 8 bits is 18,000,000 bytes, so the data agrees with the
    // dictionary below. The placement walk reads the image's /Subtype and object id, not its
    // samples.
    image = q.newStream(std::string(3000 * 2000 * 3, '\x80'));
    image.getDict().replaceKey("/Type", Handle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", Handle::newName("/Image"));
    image.getDict().replaceKey("/Width", Handle::newInteger(3000));
    image.getDict().replaceKey("/Height", Handle::newInteger(2000));
    image.getDict().replaceKey("/BitsPerComponent", Handle::newInteger(8));
    image.getDict().replaceKey("/ColorSpace", Handle::newName("/DeviceRGB"));
    page = q.makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Resources", Handle::parse("<< /XObject << >> >>"));
    // The page is already an indirect object of this document, so changes made later through
    // `page` show up in the page tree.
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);
  }
  // A stream whose resources draw the image as /Im1.
  Handle drawing(const std::string& content, const std::string& dict) {
    Handle s = q.newStream(content);
    for (const auto& [k, v] : Handle::parse(dict).getDictAsMap()) s.getDict().replaceKey(k, v);
    Handle resources = Handle::parse("<< /XObject << >> >>");
    // The form's own resources take the place of the page's during the walk, so /Im1 needs no
    // entry on the page.
    resources.getKey("/XObject").replaceKey("/Im1", image);
    s.getDict().replaceKey("/Resources", resources);
    return s;
  }
  void content(const std::string& t) { page.replaceKey("/Contents", q.newStream(t)); }
};

TEST(KeepTextImagePlacements, EachSideHasItsOwnLength) {
  struct Case {
    std::string name;
    std::function<void(Document&)> make;
    double widthPt, heightPt;
  };
  const std::vector<Case> cases = {
      {"a form with a non-uniform /Matrix drawn on a page stretched the other way",
       [](Document& d) {
         // The image is 100 x 100 in the form, 100 x 300 after /Matrix, and 300 x 300 after the
         // page's cm. Scaling both sides by the page's largest stretch, 3, would give a height of
         // 900.
         Handle form = d.drawing("q 100 0 0 100 0 0 cm /Im1 Do Q",
                                 "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                 "/Matrix [1 0 0 3 0 0] >>");
         d.page.getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", form);
         d.content("q 3 0 0 1 0 0 cm /Fm1 Do Q");
       },
       300, 300},
      {"a rotated form: the sides swap",
       [](Document& d) {
         Handle form = d.drawing("q 200 0 0 50 0 0 cm /Im1 Do Q",
                                 "<< /Type /XObject /Subtype /Form /BBox [0 0 200 50] >>");
         d.page.getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", form);
         // The x side (200, 0) becomes (0, 400) and the y side (0, 50) becomes (-50, 0). Width
         // follows the image's x side, even when that side stands upright on the page.
         d.content("q 0 2 -1 0 300 100 cm /Fm1 Do Q");
       },
       400, 50},
      {"a form drawn twice keeps the longer of each side",
       [](Document& d) {
         Handle form = d.drawing("q 100 0 0 100 0 0 cm /Im1 Do Q",
                                 "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>");
         d.page.getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", form);
         // The drawings measure 400 x 100 and 100 x 200, so the expected sides come from different
         // drawings.
         d.content("q 4 0 0 1 0 0 cm /Fm1 Do Q q 1 0 0 2 0 300 cm /Fm1 Do Q");
       },
       400, 200},
      {"a tiling pattern's cell",
       [](Document& d) {
         // The cell's 40 x 20 image is doubled by the pattern's /Matrix.
         Handle pattern = d.drawing("q 40 0 0 20 0 0 cm /Im1 Do Q",
                                    "<< /Type /Pattern /PatternType 1 /PaintType 1 "
                                    "/TilingType 1 /BBox [0 0 40 20] /XStep 40 /YStep 20 "
                                    "/Matrix [2 0 0 2 0 0] >>");
         d.page.getKey("/Resources").replaceKey("/Pattern", Handle::newDictionary());
         d.page.getKey("/Resources").getKey("/Pattern").replaceKey("/P1", pattern);
         d.content("/Pattern cs /P1 scn 0 0 612 792 re f");
       },
       80, 40},
      {"a soft mask's group",
       [](Document& d) {
         Handle group = d.drawing("q 300 0 0 150 0 0 cm /Im1 Do Q",
                                  "<< /Type /XObject /Subtype /Form /BBox [0 0 300 150] "
                                  "/Group << /S /Transparency /CS /DeviceGray >> >>");
         Handle state = Handle::parse("<< /Type /ExtGState /SMask << /S /Luminosity >> >>");
         state.getKey("/SMask").replaceKey("/G", group);
         d.page.getKey("/Resources").replaceKey("/ExtGState", Handle::newDictionary());
         d.page.getKey("/Resources").getKey("/ExtGState").replaceKey("/GS1", state);
         // The cm must precede gs, because the group takes the matrix current at gs: 300 x 150
         // halved.
         d.content("q 0.5 0 0 0.5 0 0 cm /GS1 gs 0 0 100 100 re f Q");
       },
       150, 75},
      {"an annotation's appearance fitted to its rectangle",
       [](Document& d) {
         Handle ap = d.drawing("q 10 0 0 10 0 0 cm /Im1 Do Q",
                               "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>");
         // The 10 x 10 box is fitted to a 200 x 50 rectangle, a scale of 20 across and 5 up.
         Handle annot = d.q.makeIndirectObject(
             Handle::parse("<< /Type /Annot /Subtype /Stamp /Rect [100 100 300 150] >>"));
         annot.replaceKey("/AP", Handle::newDictionary());
         annot.getKey("/AP").replaceKey("/N", ap);
         d.page.replaceKey("/Annots", Handle::newArray());
         d.page.getKey("/Annots").appendItem(annot);
         d.content("");
       },
       200, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d;
    c.make(d);
    const auto placements = largestImagePlacements(d.q);
    // An empty result means a content limit was passed; the assertion stops the test before the
    // dereference below.
    ASSERT_TRUE(placements);
    auto it = placements->find(d.image.getObjGen());
    ASSERT_NE(it, placements->end());
    EXPECT_NEAR(it->second.widthPt, c.widthPt, 1e-6);
    EXPECT_NEAR(it->second.heightPt, c.heightPt, 1e-6);
  }
}

}  // namespace
}  // namespace tarnwick::pdf
