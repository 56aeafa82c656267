import { CropTool } from "./CropTool";

export default CropTool;
