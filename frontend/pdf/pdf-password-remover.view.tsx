import { RemovePasswordTool } from "./RemovePasswordTool";

export default RemovePasswordTool;
