// An exported file's bytes, assembled from its parts as the page does.
export const fileBytes = async (parts) => new Uint8Array(await new Blob(parts).arrayBuffer())
