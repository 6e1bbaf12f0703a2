// Collector framework: the control panel, the start and pause handlers, the
// harvesting loop and the bridge message that carries each collected record
// to the main window.
//
// A collection script is KZ_SITES (the site addresses), this file and one
// site module (sites/<name>.js), concatenated into one classic script that
// runs after jQuery 2.2.4 in the site's page. The host evaluates it after
// every finished load, possibly twice in the same document, so the top level
// holds only `var` and function declarations; internal names start with `kz`.
//
// A site module
//   - declares the page globals its site has, by name: KzMap, and as the site
//     needs them startHandle, poiMap, poiItemAdd, ReceiveFetchRes,
//     nextPageInterval (pauseHandle and addCrawlerTotal are declared here);
//   - sets KzMap, usually `var KzMap = kzHarvester(site)`, or an object of its
//     own with start() (and end()) built from kzSendNewItems, kzBridgeAdd and
//     kzShowButtons;
//   - ends with `kzBoot(site)`.
// Its start handler is kzStartHandle (guard, then kzBeginRun), or its own
// steps ending in kzBeginRun; ReceiveFetchRes is kzReceiveFetch with the
// site's marker; record builders read with kzGet, kzTextBefore and kzText.
//
// The site object (every member optional unless marked):
//   panel            required: { top, right, zIndex, textColor (heading and
//                    counter line), headingMarginTop, firstStep (first
//                    instruction line), beforeStart (markup placed before the
//                    start button) }
//   hidden           required: selectors hidden while the script is in the page
//   startClick       the start button's click listener; the pause button then
//                    gets pauseHandle as listener. Without it the buttons call
//                    startHandle() and pauseHandle() from onclick attributes.
//   hasResults()     the start guard of kzStartHandle: does the list show items?
//   reposition       { watch, rightWhenHidden }: every 1500 ms the panel's top is
//                    100px while `watch` is visible, else 0px (and its right is
//                    rightWhenHidden when given)
//   xhrTap           { marker, decode(text), logSend }: responses to XHRs whose
//                    URL contains marker are decoded and handed to poiItemAdd
//   afterCount(text) called with the counter's new text at every update
//   setup()          the site's own start-up steps, run last
// and, for kzHarvester:
//   items()          required: the result-list items, in document order
//   record(item, keyword)  required: the collected record of one unmarked item,
//                    or nothing when it has none; may throw on bad data (the
//                    item is then logged and skipped)
//   readKeyword()    the search term; read once per run, or at every pass
//                    with keywordEveryPass
//   firstPassDelay   ms before the first pass (0: at once)
//   passPeriod       required: ms between passes
//   scroll           { container(), period }: the scroll timer, its handle in
//                    the page global nextPageInterval
//   onStart()        run by start() after the scroll timer has started
//   turnPage()       run before each next pass is scheduled, while collecting
//   onRunEnd(keyword)  run at the fourth empty pass, before the pause handler
//   counterFirst     count a record before logging and sending it

function kzBoot(site) {
  kzSite = site;
  console.info('采集脚本开始加载');
  kzAddPanel(site);
  if (site.startClick) {
    $('#start-btn').on('click', site.startClick);
    $('#pause-btn').on('click', pauseHandle);
  }
  if (site.reposition) setInterval(kzReposition, 1500);
  if (site.xhrTap) kzTapXhr(site.xhrTap);
  if (site.setup) site.setup();
}

var kzSite = null;

// ---- control panel ----

function kzAddPanel(site) {
  // A second evaluation in the same document replaces the panel, so that its
  // element ids stay unique and its buttons act on the panel the user sees.
  $('#collection-panel').remove();
  var template = document.createElement('template');
  template.innerHTML = kzPanelMarkup(site).trim();
  document.body.appendChild(template.content.firstChild);
}

// The panel grows with its content rather than cut it: a site's own rules
// (fonts, line heights, box sizing) decide how high the steps and buttons are.
function kzPanelMarkup(site) {
  var panel = site.panel;
  var textColor = panel.textColor ? ' color: ' + panel.textColor + ';' : '';
  var headingMargin = panel.headingMarginTop ? ' margin-top: ' + panel.headingMarginTop + ';' : '';
  var zIndex = panel.zIndex ? ' z-index: ' + panel.zIndex + ';' : '';
  var step = 'padding-bottom: 5px; color: #ff5722; list-style: none; font-size: 16px;';
  var button = 'border: none; color: white; padding: 4px 8px; text-align: center; text-decoration: none;' +
    ' font-size: 16px; margin: 4px 2px; cursor: pointer;';
  var onclick = function (handler) { return site.startClick ? '' : ' onclick="' + handler + '()"'; };
  var steps = [
    panel.firstStep || '1、搜索定位到目标地区(放大缩放级)，搜索关键词',
    '2、出现想要的结果列表后，点击开始收集',
    '3、关闭或最小化当前窗口导出数据',
  ];
  return [
    '<div id="collection-panel" style="position: absolute; top: ' + panel.top + '; right: ' + panel.right + ';' +
      zIndex + ' background: #FFFFFF; box-sizing: content-box; width: 400px; min-height: 165px;' +
      ' border-bottom-left-radius: 8px; border-bottom-right-radius: 8px; padding: 12px 24px; border: 0;' +
      ' box-shadow: 0 1px 3px rgba(60, 64, 67, 0.3), 0 4px 8px 3px rgba(60, 64, 67, 0.15);">',
    '<h2 style="font-size: 20px;' + headingMargin + textColor + '">操作步奏</h2>',
    '<ul style="margin-top: 5px; margin-bottom: 8px; padding-left: 0;">',
    steps.map(function (text) { return '<li style="' + step + '">' + text + '</li>'; }).join(''),
    '</ul>',
    panel.beforeStart || '',
    '<input type="button" id="start-btn" value="开始收集"' + onclick('startHandle') +
      ' style="background-color: #4CAF50; display: inline-block; ' + button + '">',
    '<input type="button" id="pause-btn" value="暂停收集"' + onclick('pauseHandle') +
      ' style="display: none; background-color: #f44336; ' + button + '">',
    '<div style="margin-left: 20px; display: inline-block; font-size: 20px; font-weight: bold;' + textColor + '">' +
      '已收集：<span id="crawler-total" style="color: #4CAF50;">--</span></div>',
    '<style>' + site.hidden.map(function (selector) {
      return selector + ' { display: none!important; }';
    }).join('\n') + '</style>',
    '</div>',
  ].join('');
}

function kzReposition() {
  var panel = $('#collection-panel');
  var rule = kzSite.reposition;
  if ($(rule.watch).is(':visible')) {
    panel.css('top', '100px');
  } else {
    panel.css('top', '0px');
    if (rule.rightWhenHidden) panel.css('right', rule.rightWhenHidden);
  }
}

function kzShowButtons(collecting) {
  $('#start-btn').css('display', collecting ? 'none' : 'inline-block');
  $('#pause-btn').css('display', collecting ? 'inline-block' : 'none');
}

// ---- handlers ----

// The start handler of most sites: the guard, then a new run.
function kzStartHandle() {
  if (!kzSite.hasResults()) {
    alert('请先搜索要查找的内容');
    return;
  }
  kzBeginRun();
}

function kzBeginRun() {
  $('#crawler-total').text('--');
  kzShowButtons(true);
  KzMap.start();
}

function pauseHandle() {
  kzShowButtons(false);
  if (KzMap.end) KzMap.end();
}

function addCrawlerTotal() {
  var counter = $('#crawler-total');
  var text = counter.text();
  var next = text === '--' ? '1' : String(parseInt(text, 10) + 1);
  counter.text(next);
  if (kzSite.afterCount) kzSite.afterCount(next);
}

// Sends one record to the main window; the host's answer is not awaited.
function kzBridgeAdd(data) {
  if (!data.tel) data.tel = [];
  var text = JSON.stringify({ id: 'website', data: data });
  if (kzSite.counterFirst) addCrawlerTotal();
  console.info(text);
  window.__HOST_IPC__.invoke('call_main_window_js', { payload: text });
  if (!kzSite.counterFirst) addCrawlerTotal();
}

// ---- harvesting loop ----

function kzHarvester(site) {
  var runs = 0;
  var collector = {
    isCollecting: false,
    start: function () {
      var run = ++runs;
      var tryCount = 0;
      var keyword;
      collector.isCollecting = true;
      kzStopScrollTimer(site);
      if (!site.keywordEveryPass) keyword = kzReadKeyword(site);
      $('.acquired').removeClass('acquired');
      kzStartScrollTimer(site, collector);
      if (site.onStart) site.onStart();
      if (site.firstPassDelay) setTimeout(handle, site.firstPassDelay);
      else handle();

      // One pass over the result list; it schedules the next while collecting.
      function handle() {
        // A pass left over from a run that a newer start replaced, or from a
        // collector that a second evaluation of the script replaced, would run
        // a second loop beside the new one and could end it early.
        if (run !== runs || KzMap !== collector) return;
        if (site.keywordEveryPass) keyword = kzReadKeyword(site);
        var sent = kzSendNewItems(site.items(), function (item) {
          return site.record(item, keyword);
        });
        if (sent > 0 || tryCount < 3) {
          tryCount = sent > 0 ? 0 : tryCount + 1;
          if (collector.isCollecting) {
            if (site.turnPage) site.turnPage();
            setTimeout(handle, site.passPeriod);
          }
        } else {
          if (site.onRunEnd) site.onRunEnd(keyword);
          pauseHandle();
          alert('采集结束');
        }
      }
    },
    end: function () {
      collector.isCollecting = false;
      kzStopScrollTimer(site);
    },
  };
  return collector;
}

// Marks every item without the marker class, builds its record and sends it.
// An item whose record fails to build is logged and skipped. Returns the
// number of records sent.
function kzSendNewItems(items, buildRecord) {
  var sent = 0;
  items.each(function (index, item) {
    if ($(item).hasClass('acquired')) return;
    $(item).addClass('acquired');
    try {
      var record = buildRecord(item);
      if (record) {
        kzBridgeAdd(record);
        sent++;
      }
    } catch (error) {
      console.error('采集项跳过:', error, item);
    }
  });
  return sent;
}

function kzReadKeyword(site) {
  return site.readKeyword ? site.readKeyword() : undefined;
}

function kzStartScrollTimer(site, collector) {
  if (!site.scroll) return;
  var timer = nextPageInterval = setInterval(function () {
    // A second evaluation of the script has replaced this collector and lost
    // the timer's handle.
    if (KzMap !== collector) return clearInterval(timer);
    var container = site.scroll.container();
    var last = container && container.lastElementChild;
    if (last) last.scrollIntoView({ behavior: 'smooth', block: 'nearest', inline: 'nearest' });
  }, site.scroll.period);
}

function kzStopScrollTimer(site) {
  if (!site.scroll || !nextPageInterval) return;
  clearInterval(nextPageInterval);
  nextPageInterval = null;
}

// ---- the site's own search responses ----

// Wraps XMLHttpRequest so that responses to the site's search requests reach
// poiItemAdd as well as the site.
function kzTapXhr(tap) {
  var proto = XMLHttpRequest.prototype;
  var open = proto.open;
  var send = proto.send;
  proto.open = function (method, url) {
    this.kzMethod = method;
    this.kzUrl = url;
    return open.apply(this, arguments);
  };
  proto.send = function () {
    var xhr = this;
    if (String(xhr.kzUrl).indexOf(tap.marker) !== -1) {
      if (tap.logSend) console.log('[拦截XHR] 请求地址:', xhr.kzUrl);
      var siteHandler = xhr.onreadystatechange;
      xhr.onreadystatechange = function () {
        console.log('[拦截XHR] 请求地址:', xhr.kzUrl);
        console.log('[拦截XHR] 响应状态:', xhr.readyState, xhr.status);
        if (xhr.readyState === 4 && xhr.status === 200) kzFileResponse(xhr, tap.decode);
        if (siteHandler) return siteHandler.apply(this, arguments);
      };
    }
    return send.apply(this, arguments);
  };
}

function kzFileResponse(xhr, decode) {
  try {
    var text = xhr.responseText;
    if (!text) return;
    var data = decode(text);
    console.info(data);
    poiItemAdd(data);
  } catch (error) {
    console.error('解析搜索结果失败:', error);
  }
}

// The body of ReceiveFetchRes: responses to fetches whose URL (a text)
// contains marker are parsed as JSON and handed to file.
function kzReceiveFetch(url, text, marker, file) {
  console.info('ReceiveFetchRes:==>', url, text);
  if (typeof url !== 'string' || url.indexOf(marker) === -1) return;
  try {
    file(JSON.parse(text));
  } catch (error) {
    console.info('解析搜索结果失败:', error);
  }
}

// ---- helpers for record builders ----

// The value at a path of keys or indexes; undefined where the path breaks or
// ends in null, so that a field without a value stays out of the record.
function kzGet(value) {
  for (var i = 1; i < arguments.length; i++) {
    if (value === null || typeof value !== 'object') return undefined;
    value = value[arguments[i]];
  }
  return value === null ? undefined : value;
}

// The text up to its first occurrence of separator, or undefined for no text.
function kzTextBefore(text, separator) {
  return typeof text === 'string' ? text.split(separator)[0] : undefined;
}

// The trimmed text of the first of the elements, or undefined when there is
// none.
function kzText(elements) {
  return elements.length ? $.trim(elements.first().text()) : undefined;
}
