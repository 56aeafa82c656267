import { FiltersTool } from "./FiltersTool";

export default FiltersTool;
