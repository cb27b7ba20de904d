// The quick tour: what the console does and its keyboard shortcuts. Shown on
// the first start unless the address carries notour=1.

import { $ } from './dom.js';

const SEEN_KEY = 'klv.tourSeen';

export function setupTour() {
  const tour = $('tour');
  const close = () => {
    tour.hidden = true;
    try {
      localStorage.setItem(SEEN_KEY, '1');
    } catch {
      // Without storage the tour simply shows again next time.
    }
  };
  const open = () => {
    tour.hidden = false;
    $('tour-close').focus();
  };
  $('open-tour').addEventListener('click', open);
  $('tour-close').addEventListener('click', close);
  tour.addEventListener('click', (event) => {
    if (event.target === tour) close();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !tour.hidden) close();
  });

  const params = new URLSearchParams(window.location.search);
  let seen = false;
  try {
    seen = localStorage.getItem(SEEN_KEY) === '1';
  } catch {
    seen = false;
  }
  if (params.get('notour') !== '1' && !seen) open();
  return { open };
}
