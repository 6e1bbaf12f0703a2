// Writes the self-contained collection scripts into `scriptDir`.
export async function buildCollectors(scriptDir, { forTests }) {}
