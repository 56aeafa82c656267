import { PdfToImagesTool } from "./PdfToImagesTool";

export default PdfToImagesTool;
