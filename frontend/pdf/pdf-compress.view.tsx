import { CompressPdfTool } from "./CompressPdfTool";

export default CompressPdfTool;
