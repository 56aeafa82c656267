import { CollageTool } from "./CollageTool";

export default CollageTool;
