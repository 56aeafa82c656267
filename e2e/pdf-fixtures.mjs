// Small PDFs for the end-to-end run of the PDF views, written by hand (pages with a line
// of text each) so the test needs nothing but qpdf for the encrypted variants.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";

export const A4 = [595.28, 841.89];
export const LETTER = [612, 792];
export const LEGAL = [612, 1008];
export const LETTER_LANDSCAPE = [792, 612];

// pages: list of [width, height]; each page shows "<label> page <n>" in Helvetica.
export function pdfBytes(pages, label = "Tarnwick") {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add("<< /Type /Catalog /Pages 2 0 R >>");
  add(null); // the page tree, filled in below
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids = [];
  pages.forEach(([w, h], i) => {
    const text = `BT /F1 24 Tf 72 ${h - 96} Td (${label} page ${i + 1}) Tj ET\n` +
      `BT /F1 12 Tf 72 ${h - 130} Td (The quick brown fox jumps over the lazy dog.) Tj ET`;
    const content = add(`<< /Length ${Buffer.byteLength(text)} >>\nstream\n${text}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`));
  });
  objects[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`;
  let out = "%PDF-1.7\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

export function writePdf(dir, name, pages, label) {
  const file = path.join(dir, name);
  writeFileSync(file, pdfBytes(pages, label));
  return file;
}

// AES-256 with the given user and owner passwords.
export function encryptPdf(source, target, userPassword, ownerPassword) {
  execFileSync("qpdf", ["--encrypt", userPassword, ownerPassword, "256", "--", source, target]);
  return target;
}
