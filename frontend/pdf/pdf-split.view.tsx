import { SplitPdfTool } from "./SplitPdfTool";

export default SplitPdfTool;
