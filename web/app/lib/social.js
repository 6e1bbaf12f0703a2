// Links to a business's own pages on the social networks, kept exactly as
// the page writes them. Share buttons, single posts and videos, and the
// networks' own pages are not the business's page.

// For each network: its hosts (any subdomain, such as "m." or "de-de."), the
// path forms of an account's page, and the first path segments that are the
// network's own pages or tools rather than an account.
const NETWORKS = [
  {
    hosts: ['facebook.com', 'fb.com'],
    page: /^\/(?:profile\.php|pages\/[^/]+\/\d+|people\/[^/]+\/\d+|[\w.-]+)\/?$/,
    reserved: [
      'facebook', 'sharer', 'sharer.php', 'share', 'share.php', 'dialog', 'plugins', 'login', 'login.php', 'help',
      'policies', 'privacy', 'policy.php', 'watch', 'events', 'groups', 'hashtag', 'home.php', 'l.php', 'business',
      'legal', 'about', 'gaming', 'marketplace', 'permalink.php', 'story.php', 'photo.php', 'photo', 'reel', 'tr',
    ],
  },
  {
    hosts: ['instagram.com'],
    page: /^\/[\w.]+\/?$/,
    reserved: ['instagram', 'p', 'reel', 'reels', 'tv', 'explore', 'stories', 'accounts', 'about', 'developer', 'legal', 'direct'],
  },
  {
    hosts: ['linkedin.com'],
    page: /^\/(?:company|in|school|showcase)\/[^/]+\/?$/,
    reserved: [],
    own: ['/company/linkedin'],
  },
  {
    hosts: ['twitter.com', 'x.com'],
    page: /^\/\w+\/?$/,
    reserved: [
      'twitter', 'x', 'share', 'intent', 'home', 'search', 'hashtag', 'i', 'explore', 'settings', 'login', 'signup',
      'tos', 'privacy', 'messages', 'notifications',
    ],
  },
  {
    hosts: ['vk.com', 'vk.ru', 'vkontakte.ru'],
    page: /^\/[\w.]+\/?$/,
    reserved: [
      'vk', 'share.php', 'away.php', 'feed', 'login', 'search', 'im', 'friends', 'groups', 'music', 'video', 'apps',
      'about', 'terms', 'privacy', 'support', 'dev', 'blog', 'jobs',
    ],
    // Single posts, photos and videos: /wall-1_2, /photo-1_2, /video-1_2, ...
    post: /^\/(?:wall|photo|video|clip|topic|album|doc|note|story|app)-?\d/,
  },
  {
    hosts: ['youtube.com'],
    page: /^\/(?:channel\/[\w-]+|c\/[^/]+|user\/[^/]+|@[^/]+)\/?$/,
    reserved: [],
    own: ['/@youtube', '/user/youtube', '/c/youtube'],
  },
  {
    hosts: ['tiktok.com'],
    page: /^\/@[\w.]+\/?$/,
    reserved: [],
    own: ['/@tiktok'],
  },
]

// Any network's host somewhere in a link: a quick test before the link is
// parsed, since most links of a page lead elsewhere.
const ANY_NETWORK = new RegExp(NETWORKS.flatMap((n) => n.hosts).map((h) => h.replaceAll('.', '\\.')).join('|'), 'i')

// The links of the document (its `a` elements' href attributes) that lead to
// an account's page, in document order.
export function socialLinks(doc) {
  return [...doc.querySelectorAll('a[href]')]
    .map((link) => link.getAttribute('href'))
    .filter((href) => ANY_NETWORK.test(href) && isSocialPage(href))
}

function isSocialPage(href) {
  let url
  try {
    // Protocol-relative links ("//facebook.com/shop") are common; the base
    // host is no network, so other relative links are never taken.
    url = new URL(href.trim(), 'https://relative.invalid/')
  } catch {
    return false
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return false
  const host = url.hostname.toLowerCase()
  const network = NETWORKS.find((n) => n.hosts.some((h) => host === h || host.endsWith(`.${h}`)))
  if (!network) return false
  const path = url.pathname.toLowerCase()
  const first = path.split('/')[1]
  if (!network.page.test(path) || network.reserved.includes(first) || network.post?.test(path)) return false
  if (network.own?.includes(path.replace(/\/$/, ''))) return false
  return !path.startsWith('/profile.php') || url.searchParams.has('id')
}

