// An AVIF photo through Rotate & Flip, Crop and Adjust Filters, again and again in one
// window (so one long-lived worker serves every call): every saved AVIF is decoded and
// compared by PSNR with the same operation done by ImageMagick on the decoded input.
//   node --test e2e/avif-drawing.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, test } from "node:test";

import { closeApp, identify, openApp, pageHelpers, run, workDirs } from "./app-session.mjs";

const REPETITIONS = Number(process.env.TARNWICK_AVIF_REPETITIONS ?? 10);
// At the default quality (the libheif tools' own encoder setting) a good AVIF of this picture
// scores 37 to 45 dB by operation; the faulty outputs scored 12 to 29.
const MIN_PSNR = 34;

const { work, dirs } = workDirs("tw-avif-drawing-");
let s;
const { text, click, waitForDownload, openImageTool, previewShown, setField, fieldFor } = pageHelpers(() => s, dirs);
const refs = {};
let photo;

const inFiles = (name) => path.join(dirs.files, name);

// PSNR of the saved file against a reference PNG, after decoding both to PNG.
function psnr(file, reference) {
  const decoded = `${file}.png`;
  run("convert", `${file}[0]`, decoded);
  let out;
  try {
    out = execFileSync("compare", ["-metric", "PSNR", decoded, reference, "null:"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    out = e.stderr; // compare exits 1 when the images differ at all
  }
  const value = String(out).trim();
  return value === "inf" ? Infinity : Number(value);
}

before(async () => {
  photo = inFiles("photo.avif");
  run("convert", "-size", "1600x1200", "plasma:fractal", "-blur", "0x2", "-quality", "80", photo);
  const input = inFiles("input.png");
  run("convert", photo, input);
  refs.rotate = inFiles("ref-rotate.png");
  run("convert", input, "-rotate", "90", refs.rotate);
  refs.crop = inFiles("ref-crop.png");
  run("convert", input, "-crop", "1280x960+160+120", "+repage", refs.crop);
  refs.filter = inFiles("ref-filter.png");
  run("convert", input, "-channel", "RGB", "-evaluate", "multiply", "1.2", refs.filter);
  s = await openApp(dirs);
});

after(() => closeApp(s, work));

const openTool = (tool) => openImageTool(photo, tool);

const setSlider = async (label, value) => setField(await fieldFor(label), value);

// The k-th save of a name (0 = the first) under the never-overwrite rule.
const nth = (name, k) => (k === 0 ? name : name.replace(/\.avif$/, ` (${k}).avif`));

test(`rotate, crop and filters of an AVIF photo, ${REPETITIONS} times, every output right`, async () => {
  const scores = [];
  for (let k = 0; k < REPETITIONS; k++) {
    await openTool("Rotate & Flip");
    await previewShown();
    await click("90°");
    await click("Apply & Download");
    const turned = await waitForDownload(nth("photo-90°.avif", k));
    assert.equal(identify(turned), "HEIC 1200 1600");
    scores.push(["rotate", k, psnr(turned, refs.rotate)]);

    await openTool("Crop Image");
    await text("Crop size: 1280 × 960 px");
    await click("Apply Crop & Download");
    const cropped = await waitForDownload(nth("photo-cropped.avif", k));
    assert.equal(identify(cropped), "HEIC 1280 960");
    scores.push(["crop", k, psnr(cropped, refs.crop)]);

    await openTool("Adjust Filters");
    await previewShown();
    await setSlider("Brightness", "120");
    await text("120%");
    await click("Apply & Download");
    const filtered = await waitForDownload(nth("photo-filtered.avif", k));
    assert.equal(identify(filtered), "HEIC 1600 1200");
    scores.push(["filter", k, psnr(filtered, refs.filter)]);
  }
  const bad = scores.filter(([, , score]) => !(score >= MIN_PSNR));
  assert.deepEqual(bad, [], `outputs below ${MIN_PSNR} dB: ${JSON.stringify(bad)}`);
});
