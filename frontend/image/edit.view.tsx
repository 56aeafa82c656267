import { FormatResizeEditor } from "./FormatResizeEditor";

export default FormatResizeEditor;
