import { MergePdfsTool } from "./MergePdfsTool";

export default MergePdfsTool;
