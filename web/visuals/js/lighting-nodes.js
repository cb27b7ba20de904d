// The "Find nodes" list: what node discovery answered, as rows the lighting
// panel shows, and the form values a chosen row fills in.

// Rows for a discoverLightingNodes reply, in the order the nodes answered.
// A node without an address cannot be chosen and is left out.
export function nodeRows(reply) {
  if (reply && typeof reply.error === 'string' && reply.error) return { error: reply.error, rows: [] };
  const nodes = reply && Array.isArray(reply.nodes) ? reply.nodes : [];
  const rows = [];
  for (const node of nodes) {
    if (!node || typeof node.ip !== 'string' || !node.ip) continue;
    const universes = Array.isArray(node.universes) ? node.universes.filter(Number.isInteger) : [];
    const name = String(node.shortName || node.longName || node.ip);
    const detail = [node.ip, universes.length ? `universe ${universes.join(', ')}` : 'no ports', node.mac]
      .filter(Boolean).join(' · ');
    rows.push({ name, detail, title: String(node.longName || name), host: node.ip, universe: universes[0] ?? null });
  }
  return { error: '', rows, empty: rows.length === 0 ? 'No Art-Net node answered' : '' };
}

// The form fields a chosen row fills: its address, and its first universe
// when it has one (the form says when that universe is out of its range).
export function formValuesForRow(row) {
  return row.universe === null ? { host: row.host } : { host: row.host, universe: String(row.universe) };
}
