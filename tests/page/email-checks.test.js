// The page's side of the e-mail domain check against a fake host: what it
// asks for, what it keeps, and how a row's addresses show in the export
// column, the marker and its hover text.
import { describe, it, expect, vi } from 'vitest'
import { nextTick } from 'vue'
import { createEmailChecks, domainOf, markerKind, RESULTS_EVENT, HOVER_ADDRESSES } from '../../web/app/lib/email-checks.js'

function fakeHost() {
  const host = {
    calls: [],
    handler: null,
    invoke: vi.fn(async (command, args) => { host.calls.push([command, args]) }),
    listen: vi.fn(async (event, handler) => { if (event === RESULTS_EVENT) host.handler = handler }),
    // As the bridge hands events over.
    deliver: (results) => host.handler({ event: RESULTS_EVENT, id: 1, payload: { results } }),
  }
  return host
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('asking the host', () => {
  it('sends each new domain once, in lower case, the rows of one turn in one call', async () => {
    const host = fakeHost()
    const checks = createEmailChecks(host)
    checks.checkRow({ email: 'a@Shop.example, b@shop.example,c@other.example' })
    checks.checkRow({ email: '' })
    checks.checkRow({ email: 'd@third.example,e@OTHER.example' })
    await settled()
    checks.checkRow({ email: 'f@shop.example' })
    checks.checkRow({})
    await settled()
    expect(host.calls).toEqual([['check_email_domains', { domains: ['shop.example', 'other.example', 'third.example'] }]])
    expect(host.listen).toHaveBeenCalledTimes(1)
  })

  it('listens before it asks, so no result is missed', async () => {
    const host = fakeHost()
    const order = []
    host.listen.mockImplementation(async (event, handler) => { order.push('listen'); host.handler = handler })
    host.invoke.mockImplementation(async () => { order.push('invoke') })
    createEmailChecks(host).checkRow({ email: 'a@shop.example' })
    await settled()
    expect(order).toEqual(['listen', 'invoke'])
  })

  it('a host that refuses leaves the rows alone: their addresses stay unchecked', async () => {
    const host = fakeHost()
    host.invoke.mockRejectedValue(new Error('unknown command: check_email_domains'))
    const info = vi.spyOn(console, 'info').mockImplementation(() => {})
    const checks = createEmailChecks(host)
    checks.checkRow({ email: 'a@shop.example' })
    await settled()
    expect(checks.columnText('a@shop.example')).toBe('未检查')
    expect(info).toHaveBeenCalled()
    info.mockRestore()
  })
})

describe('results', () => {
  async function checked(results) {
    const host = fakeHost()
    const checks = createEmailChecks(host)
    checks.checkRow({ email: results.map(([domain]) => `x@${domain}`).join(',') })
    await settled()
    host.deliver(results)
    return checks
  }

  it('give one column text per address, in the addresses\' order, also for repeated domains', async () => {
    const checks = await checked([
      ['shop.example', 'deliverable'], ['gone.example', 'does-not-exist'],
      ['quiet.example', 'no-mail-server'], ['slow.example', 'not-checked'],
    ])
    expect(checks.columnText('b@gone.example, a@SHOP.example,c@quiet.example,,d@slow.example,e@unasked.example,f@shop.example'))
      .toBe('域名不存在,域名可收信,无邮件服务器,未检查,未检查,域名可收信')
    expect(checks.columnText('')).toBe('')
    expect(checks.columnText(undefined)).toBe('')
  })

  it('hover text: each address with its result, "检查中" while under way, long lists cut', async () => {
    const checks = await checked([['shop.example', 'deliverable']])
    expect(checks.hoverText('sales@shop.example,info@wait.example')).toBe('sales@shop.example：域名可收信\ninfo@wait.example：检查中')
    const many = Array.from({ length: HOVER_ADDRESSES + 5 }, (_, i) => `a${i}@shop.example`).join(',')
    const lines = checks.hoverText(many).split('\n')
    expect(lines).toHaveLength(HOVER_ADDRESSES + 1)
    expect(lines.at(-1)).toBe(`…（共 ${HOVER_ADDRESSES + 5} 个地址）`)
  })

  it('are reactive, so a cell already rendered follows them', async () => {
    const host = fakeHost()
    const checks = createEmailChecks(host)
    const { watchEffect } = await import('vue')
    const seen = []
    watchEffect(() => seen.push(checks.resultOf('a@shop.example')))
    checks.checkRow({ email: 'a@shop.example' })
    await settled()
    host.deliver([['shop.example', 'deliverable']])
    await nextTick()
    expect(seen).toEqual([undefined, 'deliverable'])
  })
})

describe('helpers', () => {
  it.each([
    ['sales@Shop.Example', 'shop.example'],
    ['"a@b"@shop.example ', 'shop.example'],
    ['shop.example', 'shop.example'],
    ['nobody@', ''],
  ])('domainOf(%j) is %j', (address, domain) => expect(domainOf(address)).toBe(domain))

  it.each([
    [['deliverable', 'deliverable'], 'good'],
    [['does-not-exist', 'no-mail-server'], 'bad'],
    [['deliverable', 'does-not-exist'], 'mixed'],
    [['deliverable', undefined], 'unknown'],
    [['deliverable', 'not-checked'], 'unknown'],
    [[undefined, 'no-mail-server'], 'mixed'],
  ])('markerKind(%j) is %s', (keys, kind) => expect(markerKind(keys)).toBe(kind))
})
