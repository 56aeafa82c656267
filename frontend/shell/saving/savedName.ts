// The name a processing call made with `save` wrote its one output under; a call that
// saved nothing rejects, so that no tool reports a file as saved when it is not.
import type { ProcessingReply } from "../processing/runProcessing";

export function savedName(reply: ProcessingReply<unknown>): string {
  const [name] = reply.saved ?? [];
  if (name === undefined) throw new Error("The worker produced no file");
  return name;
}
