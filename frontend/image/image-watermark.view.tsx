import { WatermarkTool } from "./WatermarkTool";

export default WatermarkTool;
