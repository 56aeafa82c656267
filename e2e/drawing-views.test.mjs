// End-to-end run of Rotate & Flip, Crop, Adjust Filters, Add Watermark and Create Collage in
// the real host window (WebKitWebDriver under Xvfb), with images made here by ImageMagick and
// the saved files checked with identify and pixel probes.
// TARNWICK_BUILD names the build folder; TARNWICK_SHOTS, when set, receives screenshots.
//   node --test e2e/drawing-views.test.mjs   (inside scripts/with-xvfb.sh)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { ELEMENT, closeApp, identify, openApp, pageHelpers, run, workDirs } from "./app-session.mjs";
import { pngBytes } from "./png-bytes.mjs";

const { work, dirs } = workDirs("tw-drawing-views-");

// The RGBA of one pixel, 0..255.
const probe = (file, x, y) =>
  run("convert", `${file}[0]`, "-format", `%[fx:int(255*p{${x},${y}}.r+0.5)],%[fx:int(255*p{${x},${y}}.g+0.5)],%[fx:int(255*p{${x},${y}}.b+0.5)],%[fx:int(255*p{${x},${y}}.a+0.5)]`, "info:")
    .split(",")
    .map(Number);

function makeImage(name, ...args) {
  const file = path.join(dirs.files, name);
  run("convert", ...args, file);
  return file;
}

const fixtures = {};
let s;
const { element, text, click, lines, waitForDownload, savedNotice, shot, openImageTool, previewShown, setField, fieldFor } =
  pageHelpers(() => s, dirs);

before(async () => {
  // Quadrants of four colours, so every turn and mirror shows in the corners.
  const quadrants = ["-size", "200x150", "xc:#ff0000", "xc:#00ff00", "+append", "(", "-size", "200x150", "xc:#0000ff", "xc:#ffff00", "+append", ")", "-append"];
  fixtures.photo = makeImage("photo.png", ...quadrants);
  fixtures.upper = makeImage("Photo.PNG", ...quadrants);
  fixtures.wide = makeImage("wide.png", "-size", "1000x500", "gradient:#204080-#c08020");
  fixtures.alpha = makeImage("alpha.png", "-size", "200x100", "xc:rgba(200,120,40,0.5)");
  fixtures.black = makeImage("board.png", "-size", "1000x800", "xc:#000000");
  fixtures.heic = makeImage("phone.heic", ...quadrants);
  fixtures.animated = makeImage("blink.gif", "-delay", "20", "-size", "120x80", "xc:red", "xc:blue", "xc:lime");
  const svg = path.join(dirs.files, "logo.svg");
  writeFileSync(svg, '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200"><rect width="300" height="200" fill="#335"/><circle cx="80" cy="100" r="60" fill="#f90"/></svg>');
  fixtures.svg = svg;
  // Wider than the worker accepts (ImageMagick's own policy refuses to make it, so it is
  // written here); the web view still shows it.
  fixtures.tooWide = path.join(dirs.files, "banner.png");
  writeFileSync(fixtures.tooWide, pngBytes(33000, 4, [0x40, 0x80, 0xc0]));

  s = await openApp(dirs);
});

after(() => closeApp(s, work));

// --- page helpers -----------------------------------------------------------------------

const slider = fieldFor;

const openTool = openImageTool;

// --- the views --------------------------------------------------------------------------

describe("Rotate & Flip", () => {
  test("a 400 × 300 image turned 90° is 300 × 400, named -90°, turned clockwise", async () => {
    await openTool(fixtures.photo, "Rotate & Flip");
    await previewShown();
    await click("90°");
    await shot("rotate-90");
    await click("Apply & Download");
    const out = await waitForDownload("photo-90°.png");
    await savedNotice("photo-90°.png");
    assert.equal(identify(out), "PNG 300 400");
    // Clockwise: the bottom-left (blue) quadrant comes to the top-left.
    assert.deepEqual(probe(out, 10, 10), [0, 0, 255, 255]);
  });

  test("an upper-case extension comes out in lower case", async () => {
    await openTool(fixtures.upper, "Rotate & Flip");
    await previewShown();
    await click("90°");
    await click("Apply & Download");
    await waitForDownload("Photo-90°.png");
  });

  test("180° with Horizontal gives the pixels of Vertical alone, under another name", async () => {
    await openTool(fixtures.photo, "Rotate & Flip");
    await previewShown();
    await click("180°");
    await click("Horizontal");
    await click("Apply & Download");
    const turned = await waitForDownload("photo-180°-flipH.png");
    await click("Reset");
    await click("Vertical");
    await shot("rotate-flipV");
    await click("Apply & Download");
    const mirrored = await waitForDownload("photo-flipV.png");
    const differing = execFileSync("compare", ["-metric", "AE", turned, mirrored, "null:"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    assert.equal(differing.trim(), "");
    assert.deepEqual(probe(mirrored, 10, 10), [0, 0, 255, 255]);
  });

  test("a HEIC input gets a preview and a HEIC output", async () => {
    await openTool(fixtures.heic, "Rotate & Flip");
    await previewShown();
    await click("270°");
    await shot("rotate-heic");
    await click("Apply & Download");
    const out = await waitForDownload("phone-270°.heic");
    assert.equal(identify(out), "HEIC 300 400");
  });
});

describe("Crop", () => {
  const size = () => s.execute("return document.querySelector('.crop-tool__size').textContent");

  test("the default rectangle of a 1000 × 500 image saves 800 × 400 as -cropped", async () => {
    await openTool(fixtures.wide, "Crop Image");
    await text("Crop size: 800 × 400 px");
    await previewShown();
    await shot("crop-default");
    await click("Apply Crop & Download");
    const out = await waitForDownload("wide-cropped.png");
    await savedNotice("wide-cropped.png");
    assert.equal(identify(out), "PNG 800 400");
  });

  test("a corner dragged beyond the image stops at its edges", async () => {
    await openTool(fixtures.wide, "Crop Image");
    await text("Crop size: 800 × 400 px");
    const handle = await element("[data-handle=se]");
    const area = await s.execute("const r = document.querySelector('[data-testid=crop-area]').getBoundingClientRect(); return [r.right, r.bottom]");
    const mouse = (actions) => s.command("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
    await mouse([
      { type: "pointerMove", origin: { [ELEMENT]: handle }, x: 0, y: 0 },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", origin: "pointer", x: -120, y: -60, duration: 100 },
    ]);
    assert.match(await size(), /^Crop size: \d+ × \d+ px$/);
    assert.notEqual(await size(), "Crop size: 800 × 400 px");
    await shot("crop-mid-drag");
    await mouse([
      { type: "pointerMove", origin: "viewport", x: Math.min(Math.round(area[0]) + 60, 1070), y: Math.min(Math.round(area[1]) + 60, 710), duration: 100 },
      { type: "pointerUp", button: 0 },
    ]);
    assert.equal(await size(), "Crop size: 900 × 450 px");
    await click("Apply Crop & Download");
    const out = await waitForDownload("wide-cropped (1).png");
    await savedNotice("wide-cropped (1).png");
    assert.equal(identify(out), "PNG 900 450");
  });

  test("an SVG is cropped from its own size and saved as an SVG document", async () => {
    await openTool(fixtures.svg, "Crop Image");
    await text("Crop size: 240 × 160 px");
    await click("Apply Crop & Download");
    const out = await waitForDownload("logo-cropped.svg");
    const svg = readFileSync(out, "utf8");
    assert.match(svg, /<svg[^>]* width="240" height="160"/);
    assert.match(svg, /href="data:image\/png;base64,/);
  });
});

describe("Adjust Filters", () => {
  test("brightness 0 gives black with the input's transparency", async () => {
    await openTool(fixtures.alpha, "Adjust Filters");
    await previewShown();
    await setField(await slider("Brightness"), "0");
    await text("0%");
    await shot("filters-brightness-0");
    await click("Apply & Download");
    const out = await waitForDownload("alpha-filtered.png");
    await savedNotice("alpha-filtered.png");
    assert.deepEqual(probe(out, 50, 50), [0, 0, 0, 128]);
  });

  test("an animated GIF is said to keep its first frame only, before it is run", async () => {
    await openTool(fixtures.animated, "Adjust Filters");
    await previewShown();
    await text("Animated image: first frame only");
    await shot("filters-first-frame-only");
    await setField(await slider("Brightness"), "50");
    await click("Apply & Download");
    const out = await waitForDownload("blink-filtered.gif");
    assert.equal(run("identify", "-format", "%n\n", out).trim().split("\n")[0], "1");
    const [r, g, b] = probe(out, 10, 10);
    assert.ok(r > 100 && r < 160 && g < 20 && b < 20, `the first frame, red at half brightness: ${r},${g},${b}`);
  });

  test("contrast 0 gives a uniform mid-grey", async () => {
    await openTool(fixtures.photo, "Adjust Filters");
    await previewShown();
    await setField(await slider("Contrast"), "0");
    await click("Apply & Download");
    const out = await waitForDownload("photo-filtered.png");
    for (const [x, y] of [[10, 10], [390, 10], [10, 290], [390, 290]]) {
      assert.deepEqual(probe(out, x, y), [128, 128, 128, 255]);
    }
  });
});

describe("Add Watermark", () => {
  test("the defaults put the text's right end at W − 48 and its em box bottom at H − 48", async () => {
    await openTool(fixtures.black, "Add Watermark");
    await previewShown();
    await shot("watermark-defaults");
    await click("Apply & Download");
    const out = await waitForDownload("board-watermarked.png");
    await savedNotice("board-watermarked.png");
    // The bounding box of everything the text changed.
    const box = run("convert", out, "-threshold", "1%", "-format", "%@", "info:").trim();
    const [, w, h, x, y] = /^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(box).map(Number);
    const right = x + w;
    const bottom = y + h;
    assert.ok(right >= 950 && right <= 954, `text ends at x ${right}`);
    assert.ok(bottom <= 753 && bottom > 720, `text bottom at y ${bottom}`);
    assert.ok(x > 600, `text starts at x ${x}`);
  });
});

describe("Create Collage", () => {
  test("2x2 with gap 10 is an 810 × 810 JPEG named collage-2x2.jpg", async () => {
    await openTool(fixtures.photo, "Create Collage");
    await text("How to create collage:");
    await shot("collage");
    await click("Create Collage", "button.draw-tool__primary");
    const out = await waitForDownload("collage-2x2.jpg");
    await savedNotice("collage-2x2.jpg");
    assert.equal(identify(out), "JPEG 810 810");
    // The image covers the first cell; the others are placeholders, the gap the background.
    const [r, g, b] = probe(out, 600, 600);
    assert.ok(Math.abs(r - 240) < 4 && Math.abs(g - 240) < 4 && Math.abs(b - 240) < 4, `placeholder ${r},${g},${b}`);
    const gap = probe(out, 405, 100);
    assert.ok(gap.slice(0, 3).every((c) => c > 250), `gap ${gap}`);
  });
});

test("no drawing tool logged an error", async () => {
  const logged = (await lines(""))
    .filter(([level, l]) => level === "error" && /^(Transform|Crop|Filter|Watermark|Collage) error:/.test(l))
    .map(([, l]) => l);
  assert.deepEqual(logged, []);
});

// The worker's one-line error for the same job on the command line, without "error: ".
function cliError(...args) {
  const cli = path.join(process.env.TARNWICK_BUILD ?? path.join(import.meta.dirname, "..", "build"), "tarnwick-cli");
  try {
    execFileSync(cli, [...args, "-o", path.join(dirs.files, "cli-out")], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  } catch (failure) {
    return failure.stderr.trim().replace(/^error: /, "");
  }
  throw new Error(`tarnwick-cli ${args.join(" ")} succeeded`);
}

// After the check above: these runs log their failures.
describe("A failed action", () => {
  for (const [tool, prepare, cliArgs] of [
    ["Rotate & Flip", () => click("90°"), ["rotate", "--rotation", "90"]],
    ["Add Watermark", async () => {}, ["watermark", "--text", "Watermark"]],
  ]) {
    test(`${tool}: an image the worker refuses says why and saves nothing`, async () => {
      const reason = cliError(...cliArgs, fixtures.tooWide);
      const before = readdirSync(dirs.downloads);
      await openTool(fixtures.tooWide, tool);
      await s.waitFor("return !!document.querySelector('.draw-tool__primary')", { timeout: 20000 });
      await prepare();
      await click("Apply & Download");
      await s.waitFor("return !!document.querySelector('.draw-tool__error')", { timeout: 20000 });
      const shown = await s.execute("return document.querySelector('.draw-tool__error').innerText");
      assert.equal(shown, `The image could not be made: ${reason}${/[.!?]$/.test(reason) ? "" : "."}`);
      // Brought into view (a smooth scroll).
      await s.waitFor(`const r = document.querySelector('.draw-tool__error').getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight`);
      await shot(`failed-${tool.replace(/\W+/g, "-").toLowerCase()}`);
      assert.deepEqual(readdirSync(dirs.downloads), before);
    });
  }
});
