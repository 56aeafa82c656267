import { CombineToPdfTool } from "./CombineToPdfTool";

export default CombineToPdfTool;
