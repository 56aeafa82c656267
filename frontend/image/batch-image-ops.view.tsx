import { BatchOperationsTool } from "./BatchOperationsTool";

export default BatchOperationsTool;
