import { RotateFlipTool } from "./RotateFlipTool";

export default RotateFlipTool;
