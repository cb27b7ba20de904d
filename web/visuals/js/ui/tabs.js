// Switches the side panel tabs; one panel shows at a time.
export function setupTabs() {
  const tabs = [...document.querySelectorAll('.tabs [data-tab]')];
  const select = (name) => {
    for (const tab of tabs) tab.setAttribute('aria-selected', String(tab.dataset.tab === name));
    for (const panel of document.querySelectorAll('[data-panel]')) panel.hidden = panel.dataset.panel !== name;
  };
  for (const tab of tabs) tab.addEventListener('click', () => select(tab.dataset.tab));
}
