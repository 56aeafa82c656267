// What the drawing tools send the worker for a file. The worker's decoder cannot read SVG
// (its engine's security policy refuses the vector renderer SVG goes through), so an SVG
// goes to it as PNG pixels drawn by the web view at the SVG's natural size, under the SVG's
// own name; the worker then names the output as it names any SVG result. Every other file
// goes as it is.
export function isSvg(file: File): boolean {
  return file.type === "image/svg+xml" || /\.svg$/i.test(file.name);
}

async function rasterizeInPage(file: File): Promise<File | null> {
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const { naturalWidth: width, naturalHeight: height } = image;
    if (!(width > 0 && height > 0)) return null;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(image, 0, 0, width, height);
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    return png ? new File([png], file.name, { type: "image/png" }) : null;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function hostInputFor(file: File): Promise<File> {
  if (!isSvg(file)) return file;
  return (await rasterizeInPage(file)) ?? file;
}
